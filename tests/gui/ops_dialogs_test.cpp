// The dialogs of the farm operations against simulated boards: what each shows when it
// opens, Start/Stop/Quit while a run goes on, the refusals, the naming of announcing boards
// and the static address of the first selected row.
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QRadioButton>
#include <QTreeWidget>

#include "common/text_codec.h"
#include "farm/ui/dlg_dev_set.h"
#include "farm/ui/dlg_operation.h"
#include "farm/ui/dlg_setname.h"
#include "farm/ui/dlg_setpool.h"
#include "link/command_service.h"
#include "sim/farm.h"
#include "sim/mgmt_service.h"
#include "support/window_harness.h"

namespace {

using farm_ops::OperationKind;
using gui_test::Find;
using gui_test::MakeRow;
using gui_test::ModalDriver;
using gui_test::Settle;
using gui_test::WindowRig;

// Milliseconds each QTest::qWaitFor waits for the simulated boards and worker threads.
constexpr int kWait = 15000;

QString U(const char* text) { return QString::fromUtf8(text); }

std::string Config(const sim::Farm& farm, const std::string& more = {}) {
    // `more` lands inside the [COMMON] section, just before [NET]. For example,
    // "AGING=1\nBLINKINTVL=100" becomes two more [COMMON] keys. Both ports come from the running
    // farm, so the window talks to its simulated boards.
    return "[COMMON]\nLISTENPORT=" + std::to_string(farm.ports().api) + "\nTIMEOUT=1000\n" + more +
           "\n[NET]\nSVCPORT=" + std::to_string(farm.ports().svc) + "\n";
}

// The command-service requests a board received, as their texts.
std::vector<std::string> SvcTexts(sim::Board& board) {
    std::vector<std::string> out;
    for (const std::string& bytes : board.received().svcPackets) {
        devlink::req_pkt pkt;
        // Packets that fail to unserialize are skipped, so a malformed request shows up only as a
        // missing entry.
        if (devlink::req_pkt::unserialize(bytes, pkt)) out.push_back(pkt.DataText());
    }
    return out;
}

QPushButton* Button(QWidget& dialog, const char* name) { return Find<QPushButton>(dialog, name); }

// --- the operation dialog --------------------------------------------------------------------------

TEST(OperationDialog, OpeningShowsTheConfirmationAndOnlyTheModesInputs) {
    // One dialog mode per case: its language, the number of rows, the selected rows, the expected
    // confirmation text, and the expected visibility and enabled state of the widgets.
    struct Case {
        OperationKind kind;
        common::Lang lang;
        int rows;
        std::vector<int> selected;
        const char* confirmation;
        std::vector<const char*> shown;  // input fields visible, the others hidden
        bool progressVisible;
        bool startEnabled;
    };
    // Every case checks all six inputs: those in `shown` must be visible and the rest hidden.
    const std::vector<const char*> all = {"voltageEdit",       "lowTemperatureEdit", "highTemperatureEdit",
                                          "systemCommandEdit", "minerCommandEdit",   "argumentEdit"};
    // The count in each confirmation follows the selection, or all rows when nothing is selected.
    // RestartMiner with 3 rows and no selection says 3; SafeTemperature with rows {0, 3} of 4 says
    // 2. Blink with 0 rows keeps Start disabled. The progress label shows only in the modes
    // without inputs.
    const Case cases[] = {
        {OperationKind::RestartMiner, common::Lang::Cn, 3, {}, "将要对3个设备重启Miner", {}, true, true},
        {OperationKind::SetVoltage,
         common::Lang::En,
         3,
         {1},
         "1 Machine's voltage will be set up,are you sure?",
         {"voltageEdit"},
         false,
         true},
        {OperationKind::SafeTemperature,
         common::Lang::En,
         4,
         {0, 3},
         "2 Machine's temperature will be set up,are you sure?",
         {"lowTemperatureEdit", "highTemperatureEdit"},
         false,
         true},
        {OperationKind::SystemCommand,
         common::Lang::Cn,
         2,
         {},
         "将要对2个设备执行系统命令",
         {"systemCommandEdit"},
         false,
         true},
        {OperationKind::MinerCommand,
         common::Lang::En,
         2,
         {},
         "This command will be executed on 2 Machine(s) ,are you sure?",
         {"minerCommandEdit", "argumentEdit"},
         false,
         true},
        {OperationKind::Blink, common::Lang::Cn, 0, {}, "将要对0个设备进行闪烁", {}, true, false},
        {OperationKind::SetDhcp, common::Lang::En, 5, {}, "Will set 5 devices to DHCP", {}, true, true},
        {OperationKind::GetLog,
         common::Lang::En,
         2,
         {},
         "You are to get 2 Machine's log file,are you sure?",
         {},
         true,
         true},
        {OperationKind::FirstPool, common::Lang::Cn, 1, {}, "将要对1个设备获取首个矿工", {}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        // EXECSYSCMD prefills the system command field, which is checked below. The window is not
        // shown, because only the dialog's widgets are inspected.
        WindowRig rig("[COMMON]\nEXECSYSCMD=uptime\n", 9, /*show=*/false);
        rig.config->SetLanguage(c.lang);
        for (int r = 0; r < c.rows; ++r)
            rig.table().AppendRow(MakeRow({{farm::kColIp, "10.0.0." + std::to_string(r)}}));
        // The dialog is built but never shown, so isVisibleTo(&dialog) checks what would be
        // visible rather than what is on screen.
        farm_ui::CDlgOperation dialog(c.kind, rig.DialogEnv(c.selected));

        // The title is the same Chinese caption in the English cases too.
        EXPECT_EQ(dialog.windowTitle(), U("设备操作"));
        EXPECT_EQ(Find<QLabel>(dialog, "confirmationLabel")->text(), U(c.confirmation));
        for (const char* name : all) {
            const bool expected = std::find_if(c.shown.begin(), c.shown.end(),
                                               [&](const char* s) { return std::string(s) == name; }) != c.shown.end();
            EXPECT_EQ(Find<QLineEdit>(dialog, name)->isVisibleTo(&dialog), expected) << name;
        }
        EXPECT_EQ(Find<QLabel>(dialog, "progressLabel")->isVisibleTo(&dialog), c.progressVisible);
        const bool english = c.lang == common::Lang::En;
        EXPECT_EQ(Button(dialog, "startButton")->text(), english ? U("START") : U("开始"));
        EXPECT_EQ(Button(dialog, "quitButton")->text(), english ? U("QUIT") : U("退出"));
        EXPECT_EQ(Button(dialog, "startButton")->isEnabled(), c.startEnabled);
        EXPECT_TRUE(Button(dialog, "quitButton")->isEnabled());
        if (c.kind == OperationKind::SystemCommand) {
            EXPECT_EQ(Find<QLineEdit>(dialog, "systemCommandEdit")->text(), U("uptime"));
            EXPECT_EQ(Find<QLabel>(dialog, "systemCommandLabel")->text(), U("系统命令:"));
        }
        if (c.kind == OperationKind::MinerCommand) {
            // The miner command default does not come from the configuration, which holds only
            // EXECSYSCMD.
            EXPECT_EQ(Find<QLineEdit>(dialog, "minerCommandEdit")->text(), U("pgaGlobalPllset"));
            EXPECT_EQ(Find<QLabel>(dialog, "argumentLabel")->text(), U("Arg:"));
        }
    }
}

// Each test gets two simulated boards on loopback addresses. The farm must start before any window
// is configured with its ports.
class OperationRun : public ::testing::Test {
protected:
    void SetUp() override {
        farm_.AddBoard("127.68.0.1");
        farm_.AddBoard("127.68.0.2");
        std::string error;
        ASSERT_TRUE(farm_.Start(error)) << error;
    }
    // One row per board, carrying only its IP; Settle lets the table update before a dialog reads
    // it.
    void AddRows(WindowRig& rig) {
        for (std::size_t i = 0; i < farm_.size(); ++i) {
            rig.table().AppendRow(MakeRow({{farm::kColIp, farm_.board(i).ip()}}));
        }
        Settle();
    }
    sim::Farm farm_{sim::FarmOptions::Hermetic()};
};

TEST_F(OperationRun, BlinkRunsUntilStopAndQuitWaitsForTheWorker) {
    WindowRig rig(Config(farm_, "AGING=1\nBLINKINTVL=100"));
    AddRows(rig);
    // Collects and answers every message box shown while it lives; the test later reads its boxes
    // and texts.
    ModalDriver driver;
    farm_ui::CDlgOperation dialog(OperationKind::Blink, rig.DialogEnv({}));
    dialog.show();
    QPushButton* start = Button(dialog, "startButton");
    QPushButton* quit = Button(dialog, "quitButton");

    // Start turns into a stop button, and Quit is disabled for as long as the worker runs.
    QTest::mouseClick(start, Qt::LeftButton);
    EXPECT_EQ(start->text(), U("停止"));
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(quit->isEnabled());
    // Blinking cycles over the targets: the first board is blinked again after the second.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Board 0 must have at least 2 packets while board 1 has at least 1. That is possible
            // only if the worker went back to the first board after the second.
            return farm_.board(0).received().svcPackets.size() >= 2 && !farm_.board(1).received().svcPackets.empty();
        },
        kWait));

    // Closing the window while the worker runs is refused with a box.
    dialog.close();
    ASSERT_TRUE(driver.WaitBoxes(1));
    EXPECT_EQ(driver.texts(), QStringList{U("请先停止操作再退出")});
    EXPECT_TRUE(dialog.isVisible());

    // The second click asks the worker to stop. Quit is enabled again only once the worker has
    // ended, so the test waits for that rather than checking at once.
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return quit->isEnabled(); }, kWait));
    EXPECT_EQ(start->text(), U("开始"));
    EXPECT_TRUE(start->isEnabled());
    EXPECT_EQ(dialog.runner().State(), farm_ops::RunState::Idle);
    EXPECT_TRUE(rig.OperationText().contains(U("设备127.68.0.2闪烁")));

    // After a stopped run, Quit rejects the dialog, and no box beyond the earlier refusal is
    // shown.
    QTest::mouseClick(quit, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(driver.boxes().size(), 1u);
}

// Low 90 with high 80 is refused once per device, giving two boxes for two boards and no API
// request. Equal values, 80 and 80, are accepted.
TEST_F(OperationRun, SafeTemperatureRefusesLowAboveHighForEachDeviceAndSendsEqualValues) {
    WindowRig rig(Config(farm_));
    AddRows(rig);
    ModalDriver driver;
    farm_ui::CDlgOperation dialog(OperationKind::SafeTemperature, rig.DialogEnv({}));
    dialog.show();
    QPushButton* quit = Button(dialog, "quitButton");
    QTest::keyClicks(Find<QLineEdit>(dialog, "lowTemperatureEdit"), QStringLiteral("90"));
    QTest::keyClicks(Find<QLineEdit>(dialog, "highTemperatureEdit"), QStringLiteral("80"));

    QTest::mouseClick(Button(dialog, "startButton"), Qt::LeftButton);
    // Quit returning alone is not enough; both refusal boxes must also have appeared.
    ASSERT_TRUE(QTest::qWaitFor([&] { return quit->isEnabled() && driver.boxes().size() == 2; }, kWait));
    EXPECT_EQ(driver.texts(), (QStringList{U("低温大于高温请重设"), U("低温大于高温请重设")}));
    for (std::size_t i = 0; i < farm_.size(); ++i) EXPECT_TRUE(farm_.board(i).received().apiRequests.empty());

    // setText replaces the 90 that keyClicks typed. Low equal to high is allowed.
    Find<QLineEdit>(dialog, "lowTemperatureEdit")->setText(QStringLiteral("80"));
    QTest::mouseClick(Button(dialog, "startButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return quit->isEnabled(); }, kWait));
    for (std::size_t i = 0; i < farm_.size(); ++i) {
        // The board may record the request after the dialog's worker finishes, so each board is
        // waited for up to five seconds.
        ASSERT_TRUE(farm_.board(i).WaitForApiRequests(1, std::chrono::seconds(5)));
        EXPECT_EQ(farm_.board(i).received().apiRequests,
                  std::vector<std::string>{R"({"parameter": "80,80", "command": "pgasetwarnsafe"})"});
    }
    // One success line per board; the ℃ sign must survive the trip into the pane.
    EXPECT_EQ(rig.OperationText().count(U("The safe temperature is 80 ~ 80 ℃ now")), 2);
    // Still only the two refusal boxes: the accepted run added none.
    EXPECT_EQ(driver.boxes().size(), 2u);
}

TEST(OperationMenu, EachCommandOpensTheDialogInItsMode) {
    WindowRig rig("[COMMON]\n");
    // One row so the device list is not empty when each command is chosen.
    rig.table().AppendRow(MakeRow({{farm::kColIp, "10.0.0.1"}}));
    Settle();
    const std::pair<int, OperationKind> commands[] = {
        {farm_ui::kCmdRestart, OperationKind::RestartMiner},
        {farm_ui::kCmdReboot, OperationKind::Reboot},
        {farm_ui::kCmdBlink, OperationKind::Blink},
        {farm_ui::kCmdVoltage, OperationKind::SetVoltage},
        {farm_ui::kCmdFirstPool, OperationKind::FirstPool},
        {farm_ui::kCmdSafeTemp, OperationKind::SafeTemperature},
        {farm_ui::kCmdSystemCmd, OperationKind::SystemCommand},
        {farm_ui::kCmdMinerCmd, OperationKind::MinerCommand},
        {farm_ui::kCmdFactoryReset, OperationKind::FactoryReset},
        {farm_ui::kCmdGetLog, OperationKind::GetLog},
        {farm_ui::kCmdDeleteName, OperationKind::DeleteName},
        {farm_ui::kCmdDhcp, OperationKind::SetDhcp},
        {farm_ui::kCmdInspection, OperationKind::Inspect},
    };
    for (const auto& [command, kind] : commands) {
        SCOPED_TRACE(command);
        std::optional<OperationKind> opened;
        bool modal = false;
        // The handler returns false for anything that is not an operation dialog. Quit is clicked
        // from a zero timer so the click happens inside the dialog's modal loop, letting
        // OnMenuCommand return.
        ModalDriver driver([&](QWidget* w) {
            auto* dialog = qobject_cast<farm_ui::CDlgOperation*>(w);
            if (!dialog) return false;
            opened = dialog->kind();
            modal = dialog->isModal();
            QTimer::singleShot(0, dialog, [dialog] { Button(*dialog, "quitButton")->click(); });
            return true;
        });
        rig.window->OnMenuCommand(command);
        // opened stays empty if no operation dialog appeared, and then the comparison fails.
        EXPECT_EQ(opened, kind);
        EXPECT_TRUE(modal);
    }
}

// --- the pool dialog -----------------------------------------------------------------------------

class PoolDialog : public OperationRun {
protected:
    // The third board is added before the base SetUp calls Start, so the farm starts with three
    // boards.
    void SetUp() override {
        farm_.AddBoard("127.68.0.3");
        OperationRun::SetUp();
    }
    static std::string Pools() {
        // Only pool 1 is enabled; pools 2 to 4 are unchecked and carry no URL.
        return "[POOLS]\nCHECK1=1\nURL1=stratum+tcp://pool.example.org:3333\nWORKER1=acc\nPASSWORD1=x\nTYPE1=0\n"
               "CHECK2=0\nCHECK3=0\nCHECK4=0\n";
    }
};

TEST_F(PoolDialog, SelectedDevicesGetTheRowsAsEditedAndTheRowsAreSaved) {
    WindowRig rig(Config(farm_) + Pools());
    AddRows(rig);
    ModalDriver driver;
    // Only rows 0 and 2 are selected, so the status counts 2 and board 1 must get nothing.
    farm_ui::CDlgSetpool dialog(rig.DialogEnv({0, 2}));
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), U("设置矿池"));
    EXPECT_EQ(Find<QLabel>(dialog, "statusLabel")->text(), U("将要对2个设备设置矿池"));
    EXPECT_EQ(Find<QLineEdit>(dialog, "url1")->text(), QStringLiteral("stratum+tcp://pool.example.org:3333"));
    EXPECT_TRUE(Find<QRadioButton>(dialog, "ip1")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>(dialog, "enabled2")->isChecked());
    EXPECT_EQ(Button(dialog, "startButton")->text(), U("开始设置"));

    // An edit made before Start is what the devices get.
    Find<QLineEdit>(dialog, "worker1")->setText(QStringLiteral("acc2"));
    QTest::mouseClick(Button(dialog, "startButton"), Qt::LeftButton);
    EXPECT_EQ(Button(dialog, "startButton")->text(), U("停止设置"));
    EXPECT_FALSE(Button(dialog, "quitButton")->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Button(dialog, "quitButton")->isEnabled(); }, kWait));
    Settle();
    EXPECT_EQ(Find<QLabel>(dialog, "statusLabel")->text(), U("矿池配置成功2个，失败0个"));
    EXPECT_EQ(Button(dialog, "startButton")->text(), U("开始设置"));

    // A disabled pool is sent as empty strings, so every request lists four pools.
    const std::string empty = R"(,{"url":"","user":"","pass":""})";
    for (std::size_t i : {0u, 2u}) {
        const std::string ip = farm_.board(i).ip();
        std::string suffix = ip;
        std::replace(suffix.begin(), suffix.end(), '.', 'x');
        EXPECT_EQ(SvcTexts(farm_.board(i)),
                  std::vector<std::string>{R"({"pools":[{"url":"stratum+tcp://pool.example.org:3333","user":"acc2.)" +
                                           suffix + R"(","pass":"x"})" + empty + empty + empty + "]}"});
    }
    EXPECT_TRUE(farm_.board(1).received().svcPackets.empty());
    EXPECT_EQ(gui_test::ReadKey(rig.ConfigPath(), "POOLS", "WORKER1"), "acc2");
    // TYPE1 stays 0 because the IP radio was left checked.
    EXPECT_EQ(gui_test::ReadKey(rig.ConfigPath(), "POOLS", "TYPE1"), "0");
    EXPECT_TRUE(driver.boxes().empty());
}

// The stored TYPE picks the suffix radio; the radio checked at Start is what is sent and stored.
TEST_F(PoolDialog, StoredTypePicksTheSuffixAndTheCheckedSuffixIsSentAndStored) {
    struct Case {
        const char* stored;
        const char* shown;    // the radio checked when the dialog opens
        const char* clicked;  // nullptr: left as shown
        std::string suffix;   // what follows the worker in the JSON sent
        const char* storedAfter;
    };
    const std::string ip = farm_.board(0).ip();
    std::string ipSuffix = ip;
    std::replace(ipSuffix.begin(), ipSuffix.end(), '.', 'x');
    ipSuffix = "." + ipSuffix;
    const std::string mac = sim::MacForAddress(ip);
    // TYPE 0, 1 and 2 select the ip, mac and none radios. Out-of-range values such as 7 and -1
    // open with none checked. Whatever is checked at Start is sent and stored as 0, 1 or 2, so a
    // stored 7 comes back as 2.
    const Case cases[] = {
        {"0", "ip1", nullptr, ipSuffix, "0"},    {"1", "mac1", nullptr, "." + mac, "1"},
        {"2", "none1", nullptr, "", "2"},        {"7", "none1", nullptr, "", "2"},
        {"-1", "none1", "mac1", "." + mac, "1"}, {"1", "mac1", "ip1", ipSuffix, "0"},
        {"0", "ip1", "none1", "", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "TYPE1=" << c.stored << " then " << (c.clicked ? c.clicked : "nothing"));
        // The same board is reused by every case, so its earlier packets are cleared first.
        farm_.board(0).ClearReceived();
        std::string pools = Pools();
        // The 7 characters of "TYPE1=0" are replaced with the case's stored value.
        pools.replace(pools.find("TYPE1=0"), 7, std::string("TYPE1=") + c.stored);
        WindowRig rig(Config(farm_) + pools);
        // The row's MAC comes from MacForAddress, so the mac suffix in the JSON is predictable.
        rig.table().AppendRow(MakeRow({{farm::kColIp, ip}, {farm::kColMac, mac}}));
        Settle();
        farm_ui::CDlgSetpool dialog(rig.DialogEnv({0}));
        dialog.show();
        for (const char* radio : {"ip1", "mac1", "none1"}) {
            EXPECT_EQ(Find<QRadioButton>(dialog, radio)->isChecked(), std::string(radio) == c.shown) << radio;
        }
        if (c.clicked) QTest::mouseClick(Find<QRadioButton>(dialog, c.clicked), Qt::LeftButton);
        QTest::mouseClick(Button(dialog, "startButton"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Button(dialog, "quitButton")->isEnabled(); }, kWait));
        const std::string empty = R"(,{"url":"","user":"","pass":""})";
        EXPECT_EQ(SvcTexts(farm_.board(0)),
                  std::vector<std::string>{R"({"pools":[{"url":"stratum+tcp://pool.example.org:3333","user":"acc)" +
                                           c.suffix + R"(","pass":"x"})" + empty + empty + empty + "]}"});
        EXPECT_EQ(gui_test::ReadKey(rig.ConfigPath(), "POOLS", "TYPE1"), c.storedAfter);
    }
}

TEST_F(PoolDialog, TextThatWouldBreakTheJsonIsRefusedForEachDeviceAndCounted) {
    WindowRig rig(Config(farm_) + Pools());
    AddRows(rig);
    rig.config->SetLanguage(common::Lang::En);
    // An empty selection targets all three rows, as the status text confirms.
    farm_ui::CDlgSetpool dialog(rig.DialogEnv({}));
    dialog.show();
    // The double space in the expected status is part of the dialog's text.
    EXPECT_EQ(Find<QLabel>(dialog, "statusLabel")->text(), U("3 devices' pool  will be set up"));
    // The worker holds a double quote. Each device is refused separately and counted as a failure,
    // and no packet goes out.
    Find<QLineEdit>(dialog, "worker1")->setText(QStringLiteral(R"(acc","url":"evil)"));
    QTest::mouseClick(Button(dialog, "startButton"), Qt::LeftButton);
    EXPECT_EQ(Button(dialog, "startButton")->text(), U("STOP"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Button(dialog, "quitButton")->isEnabled(); }, kWait));
    Settle();
    EXPECT_EQ(Find<QLabel>(dialog, "statusLabel")->text(), U("Success number:0，Failure number:3"));
    const QString refused = QStringLiteral(
        ": pool 1: the worker holds a double quote, a backslash or a control character; "
        "the pools were not sent\n");
    for (std::size_t i = 0; i < farm_.size(); ++i) {
        EXPECT_TRUE(farm_.board(i).received().svcPackets.empty());
        // Each board's IP is logged with the refusal reason.
        EXPECT_TRUE(rig.OperationText().contains(QString::fromStdString(farm_.board(i).ip()) + refused));
    }
}

TEST(PoolMenu, EmptyListShowsTheGuardAndAListOpensTheDialog) {
    WindowRig rig("[COMMON]\n");
    {
        ModalDriver driver;
        rig.window->OnMenuCommand(farm_ui::kCmdSetPool);
        ASSERT_EQ(driver.boxes().size(), 1u);
        EXPECT_EQ(driver.boxes()[0].title, U("提示信息"));
        EXPECT_EQ(driver.boxes()[0].text, U("当前设备为零，请先连接设备并扫描"));
    }
    rig.table().AppendRow(MakeRow({{farm::kColIp, "10.0.0.1"}}));
    Settle();
    bool opened = false;
    ModalDriver driver([&](QWidget* w) {
        auto* dialog = qobject_cast<farm_ui::CDlgSetpool*>(w);
        if (!dialog) return false;
        opened = dialog->isModal();
        QTimer::singleShot(0, dialog, [dialog] { dialog->close(); });
        return true;
    });
    // With a row present, the modal pool dialog opens and no guard box appears.
    rig.window->OnMenuCommand(farm_ui::kCmdSetPool);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(driver.boxes().empty());
}

// --- the static address dialog -------------------------------------------------------------------

class StaticIpDialog : public OperationRun {
protected:
    void SetUp() override { OperationRun::SetUp(); }
    // Eight rows; rows 4 and 7 are the farm's boards.
    void FillRows(WindowRig& rig) {
        for (int r = 0; r < 8; ++r) {
            std::string ip = "10.0.0." + std::to_string(r);
            if (r == 4) ip = farm_.board(0).ip();
            if (r == 7) ip = farm_.board(1).ip();
            // The MAC is "02000000000" followed by the row number, 12 characters for rows 0 to 9.
            // Row 4 gives 020000000004, which is proposed below.
            rig.table().AppendRow(MakeRow({{farm::kColIp, ip}, {farm::kColMac, "02000000000" + std::to_string(r)}}));
        }
        Settle();
    }
};

// Without a selected row, only a box asking for one appears in either language, and no board
// receives a packet.
TEST_F(StaticIpDialog, NoSelectionOnlyAsksForOne) {
    for (const auto& [lang, text] : {std::pair{common::Lang::Cn, "请选择单个设备进行设置"},
                                     std::pair{common::Lang::En, "Please select one dev to set!"}}) {
        WindowRig rig(Config(farm_));
        rig.config->SetLanguage(lang);
        rig.window->SwitchLanguage();
        FillRows(rig);
        ModalDriver driver;
        rig.window->OnMenuCommand(farm_ui::kCmdStaticIp);
        ASSERT_EQ(driver.boxes().size(), 1u);
        EXPECT_EQ(driver.boxes()[0].text, U(text));
        EXPECT_TRUE(farm_.board(0).received().svcPackets.empty());
    }
}

TEST_F(StaticIpDialog, FirstSelectedRowIsProposedAndTheEditedAddressGoesToTheListedOne) {
    WindowRig rig(Config(farm_));
    FillRows(rig);
    // Row 7 is selected before row 4, yet row 4 is proposed. The first selected row is therefore
    // the lowest selected index, not the first one clicked.
    rig.list().SelectRow(7, true);
    rig.list().SelectRow(4, true);
    const std::string listed = farm_.board(0).ip();  // row 4

    QStringList proposed;
    QString caption;
    ModalDriver driver([&](QWidget* w) {
        auto* dialog = qobject_cast<farm_ui::CDlgDevSet*>(w);
        if (!dialog) return false;
        caption = dialog->windowTitle();
        for (const char* name : {"addressEdit", "maskEdit", "gatewayEdit", "dnsEdit", "macEdit"}) {
            proposed << Find<QLineEdit>(*dialog, name)->text();
        }
        // A mask that is no address keeps the dialog open; the operator mends it and applies.
        Find<QLineEdit>(*dialog, "addressEdit")->setText(QStringLiteral("10.0.1.50"));
        Find<QLineEdit>(*dialog, "maskEdit")->setText(QStringLiteral("255.255.0"));
        // Both clicks run from a zero timer, inside the dialog's modal loop. The first apply with
        // the three-part mask raises the box; the second apply, after the mask is mended, sends
        // the command.
        QTimer::singleShot(0, dialog, [dialog] {
            Button(*dialog, "applyButton")->click();
            Find<QLineEdit>(*dialog, "maskEdit")->setText(QStringLiteral("255.255.0.0"));
            Button(*dialog, "applyButton")->click();
        });
        return true;
    });
    rig.window->OnMenuCommand(farm_ui::kCmdStaticIp);

    const QString gateway = QString::fromStdString(listed.substr(0, listed.rfind('.') + 1) + "1");
    EXPECT_EQ(caption, QStringLiteral("IP Setting "));
    EXPECT_EQ(proposed, (QStringList{QString::fromStdString(listed), QStringLiteral("255.255.0.0"), gateway,
                                     QStringLiteral("114.114.114.114"), QStringLiteral("020000000004")}));
    ASSERT_EQ(driver.boxes().size(), 1u);
    EXPECT_EQ(driver.boxes()[0].text, U("255.255.0 不是有效的IP地址"));

    // The command goes to the row's current address, board 0, and carries the edited address and
    // mask, not the listed address.
    ASSERT_TRUE(farm_.board(0).WaitForSvcPackets(1, std::chrono::seconds(5)));
    EXPECT_EQ(SvcTexts(farm_.board(0)),
              std::vector<std::string>{"/usr/local/sbin/setnetwork.sh 10.0.1.50 255.255.0.0 " + gateway.toStdString() +
                                       " 114.114.114.114"});
    EXPECT_TRUE(farm_.board(1).received().svcPackets.empty());
    EXPECT_EQ(rig.OperationText(), QString::fromStdString(listed) + U(" 设置静态IP成功，请稍后重启搜索\n"));
    // Setting the address leaves both selected rows selected and row 4 as the current row.
    EXPECT_EQ(rig.list().SelectedRows(), (std::vector<int>{4, 7}));
    EXPECT_EQ(rig.list().currentIndex().row(), 4);
}

// --- the naming dialog ---------------------------------------------------------------------------

class NamingDialog : public ::testing::Test {
protected:
    static constexpr const char* kIp = "127.69.0.1";
    static constexpr const char* kMac = "0200DDEEFF01";

    void SetUp() override {
        common::NetPorts ports;
        ports.boardUdp = 0;
        ports.broadcast = gui_test::kLoopbackBroadcast;
        // The service must exist first because the rig needs its port. The station's listener port
        // is only known after the rig is built, so it is handed back to the service last.
        boards_ = std::make_unique<sim::MgmtService>(ports);
        sim::MgmtProfile profile;
        profile.mac = kMac;
        boards_->AddBoard(kIp, &profile);
        std::string error;
        ASSERT_TRUE(boards_->Start(error)) << error;
        rig_ = std::make_unique<WindowRig>("[COMMON]\n[SETNAME]\nDEVTYPE=QV\nDEVINDEX=5\n", boards_->port());
        boards_->SetStationPort(rig_->window->station()->listenerPort());
    }
    void TearDown() override {
        // The window goes before the service it talks to is stopped.
        rig_.reset();
        boards_->Stop();
    }

    std::unique_ptr<farm_ui::CDlgSetname> Open() {
        auto& w = *rig_->window;
        // Built with the window's own configuration, sender, log and naming slot, plus the fixed
        // clock and the rig's folder. It is shown non-modally so the test keeps control.
        auto dialog = std::make_unique<farm_ui::CDlgSetname>(w.config(), w.station()->sender(), w.log(), w.namingSlot(),
                                                             clock_, rig_->folder.path(), &w);
        dialog->show();
        return dialog;
    }
    bool Announce() { return boards_->Announce(kIp, "f", "127.0.0.1"); }

    std::unique_ptr<sim::MgmtService> boards_;
    std::unique_ptr<WindowRig> rig_;
    // The tm fields count the year from 1900 and the month from zero. The resulting stamp becomes
    // part of the CSV name checked at the end of the first naming test.
    common::FixedClock clock_{[] {
        std::tm t{};
        t.tm_year = 125;
        t.tm_mon = 2;
        t.tm_mday = 4;
        t.tm_hour = 5;
        t.tm_min = 6;
        t.tm_sec = 7;
        return t;
    }()};
};

TEST_F(NamingDialog, AnnouncedBoardIsNamedListedAndARepeatIsColouredThenClosingWritesTheList) {
    ModalDriver driver;
    auto dialog = Open();
    EXPECT_EQ(dialog->windowTitle(), U("设置设备标识"));
    EXPECT_EQ(Find<QLineEdit>(*dialog, "deviceTypeEdit")->text(), QStringLiteral("QV"));
    EXPECT_EQ(Find<QLineEdit>(*dialog, "deviceIndexEdit")->text(), QStringLiteral("5"));
    EXPECT_TRUE(Button(*dialog, "startButton")->isHidden());
    EXPECT_TRUE(rig_->window->namingSlot().IsOpen());

    // With type K and index 0 the first board is named kx00001, the index field then moves to 2,
    // and the repeat gets kx00002.
    Find<QLineEdit>(*dialog, "deviceTypeEdit")->setText(QStringLiteral("K"));
    Find<QLineEdit>(*dialog, "deviceIndexEdit")->setText(QStringLiteral("0"));
    QTreeWidget* list = dialog->list();
    ASSERT_TRUE(Announce());
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 1; }, kWait))
        << driver.texts().join(QStringLiteral(" | ")).toStdString() << " received " << boards_->Received(kIp).size()
        << " op " << rig_->OperationText().toStdString() << " dbg " << rig_->DebugText().toStdString();
    const std::string success = std::string(kIp) + " 设置标识成功\r\n";
    // A naming produces two boxes: the confirmation first, then the success message.
    ASSERT_EQ(driver.boxes().size(), 2u);
    EXPECT_EQ(driver.boxes()[0].title, QStringLiteral("Set Miner Name"));
    EXPECT_EQ(driver.boxes()[0].text, U("设备") + kIp + U("标识将会设置为kx00001"));
    EXPECT_EQ(driver.boxes()[1].title, U("设置标识"));
    EXPECT_EQ(driver.boxes()[1].text, QString::fromStdString(success));
    EXPECT_EQ(boards_->DeviceName(kIp), "kx00001");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Find<QLineEdit>(*dialog, "deviceIndexEdit")->text() == "2"; }, kWait));
    const QTreeWidgetItem* first = list->topLevelItem(0);
    EXPECT_EQ(first->text(0), QStringLiteral("1"));
    EXPECT_EQ(first->text(1), QString::fromLatin1(kIp));
    EXPECT_EQ(first->text(2), QString::fromLatin1(kMac));
    EXPECT_EQ(first->text(3), QStringLiteral("kx00001"));
    // A board named for the first time gets no background brush.
    EXPECT_EQ(first->background(0).style(), Qt::NoBrush);

    // The same board again: its row is coloured and the warning shown.
    ASSERT_TRUE(Announce());
    // The repeat adds three boxes, five in all; the fifth is the warning about a repeated MAC.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 2 && driver.boxes().size() == 5; }, kWait));
    EXPECT_EQ(driver.boxes()[2].text, U("设备") + kIp + U("标识将会设置为kx00002"));
    EXPECT_EQ(driver.boxes()[4].text, U("当前设备和上次配置设备MAC相同，请确认"));
    const QTreeWidgetItem* second = list->topLevelItem(1);
    EXPECT_EQ(second->text(3), QStringLiteral("kx00002"));
    // Only the repeated row is coloured: green text on black.
    EXPECT_EQ(second->foreground(1).color(), QColor(0, 200, 0));
    EXPECT_EQ(second->background(1).color(), QColor(0, 0, 0));
    // The result is logged once its boxes have been answered.
    const QString logged = QString::fromStdString(success + success).remove(QLatin1Char('\r'));
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig_->OperationText() == logged; }, kWait))
        << rig_->OperationText().toStdString();

    // Quit releases the naming slot and writes the list. The file is GBK encoded with CRLF lines,
    // and the type and next index are saved to [SETNAME].
    QTest::mouseClick(Button(*dialog, "quitButton"), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(rig_->window->namingSlot().IsOpen());
    std::string bytes;
    ASSERT_TRUE(common::ReadFileBytes(rig_->folder.File("NameSet20250304_050607.csv"), bytes));
    EXPECT_EQ(bytes, common::Utf8ToGbk("序号,IP地址,Mac地址,设备标识\r\n1," + std::string(kIp) + "," + kMac +
                                       ",kx00001\r\n2," + kIp + "," + kMac + ",kx00002\r\n"));
    EXPECT_EQ(gui_test::ReadKey(rig_->ConfigPath(), "SETNAME", "DEVTYPE"), "K");
    // The stored index is 3, one past the last name used, kx00002.
    EXPECT_EQ(gui_test::ReadKey(rig_->ConfigPath(), "SETNAME", "DEVINDEX"), "3");
}

TEST_F(NamingDialog, CancelSendsNothingAndExportWritesTheChosenFile) {
    QString asked;
    // Only the confirmation box is claimed, and it is answered with Cancel from a zero timer;
    // every other widget is left alone.
    ModalDriver driver([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || box->windowTitle() != QStringLiteral("Set Miner Name")) return false;
        asked = box->text();
        QTimer::singleShot(0, box, [box] { ModalDriver::Press(box, QMessageBox::Cancel); });
        return true;
    });
    auto dialog = Open();
    ASSERT_TRUE(Announce());
    // Waits until the confirmation has been asked and answered, with no modal widget left open.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !asked.isEmpty() && !QApplication::activeModalWidget(); }, kWait));
    Settle();
    // Answered Cancel: the board gets no command and the number stays.
    EXPECT_EQ(asked, U("设备") + kIp + U("标识将会设置为qvx00005"));
    const auto received = boards_->Received(kIp);
    EXPECT_TRUE(std::none_of(received.begin(), received.end(),
                             [](const sim::MgmtReceived& r) { return r.code == devlink::CMD_SetName && r.forMe; }));
    // A cancelled naming leaves the index at 5.
    EXPECT_EQ(Find<QLineEdit>(*dialog, "deviceIndexEdit")->text(), QStringLiteral("5"));

    const QString path = QString::fromStdString(rig_->folder.File("NameSet.csv"));
    QStringList filters;
    QString initial;
    ModalDriver saver([&](QWidget* w) {
        auto* files = qobject_cast<QFileDialog*>(w);
        if (!files) return false;
        filters = files->nameFilters();
        initial = files->selectedFiles().value(0);
        // The operator picks a folder and keeps the proposed name.
        QTimer::singleShot(0, files, [files, folder = QString::fromStdString(rig_->folder.path())] {
            files->setDirectory(folder);
            static_cast<QDialog*>(files)->accept();
        });
        return true;
    });
    Button(*dialog, "exportButton")->click();
    EXPECT_EQ(filters, (QStringList{QStringLiteral("csv file(*.csv)"), QStringLiteral("All Files (*.*)")}));
    EXPECT_TRUE(initial.endsWith(QStringLiteral("/NameSet.csv"))) << initial.toStdString();
    std::string bytes;
    ASSERT_TRUE(common::ReadFileBytes(path.toStdString(), bytes));
    // No board was named, so the exported file holds only the GBK-encoded header line.
    EXPECT_EQ(bytes, common::Utf8ToGbk("序号,IP地址,Mac地址,设备标识\r\n"));
}

}  // namespace
