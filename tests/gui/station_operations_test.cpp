// Scoutrel's service operations in its window against simulated boards: the pool dialog and
// the pool run, the checks of the miner-API buttons, the shell command and the blink toggle.
#include <QAbstractButton>
#include <QCheckBox>
#include <QRadioButton>

#include "station/ui/dlg_pool_info.h"
#include "support/station_rig.h"

namespace {

using gui_test::Board;
using gui_test::Find;
using gui_test::kWaitMs;
using gui_test::ModalDriver;
using gui_test::StationRig;

const char* kService = "[COMMON]\nTOOLTYPE=2\n";

// Returns the named button's current text, used to follow captions across the language switch and
// the blink toggle.
QString Caption(StationRig& rig, const char* name) { return Find<QAbstractButton>(rig.window(), name)->text(); }

TEST(StationOperations, PoolDialogShowsStoredRowsAndTheRunSendsThem) {
    // Row 1 is stored with type 0 and row 2 with type 7; rows 3 and 4 are absent from the starting
    // file.
    StationRig rig(std::string(kService) +
                       "[POOLS]\nURL1=stratum+tcp://p.example:9560\nWORKER1=w\nTYPE1=0\n"
                       "URL2=stratum+tcp://q.example:3272\nWORKER2=v\nTYPE2=7\n",
                   {{"127.0.21.2", Board("0011223344C1")}});
    ASSERT_TRUE(rig.Search(1));
    // The pool run needs a selected board; row 0 is the only one.
    rig.window().SelectRow(0);

    bool shown = false;
    ModalDriver dialog(ModalDriver::kNextOnly, [&](QWidget* w) {
        auto* d = qobject_cast<station_ui::CDlgPoolInfo*>(w);
        ASSERT_NE(d, nullptr);
        shown = true;
        // Every row starts enabled; a stored 7 checks "无"; "原有矿工" is not offered.
        EXPECT_TRUE(Find<QCheckBox>(*d, "poolEnabled3")->isChecked());
        EXPECT_TRUE(Find<QRadioButton>(*d, "poolSuffix2_2")->isChecked());
        EXPECT_TRUE(Find<QRadioButton>(*d, "poolSuffix1_0")->isChecked());
        EXPECT_FALSE(Find<QRadioButton>(*d, "poolSuffix1_1")->isVisibleTo(d));
        EXPECT_FALSE(Find<QWidget>(*d, "generateButton")->isVisibleTo(d));
        EXPECT_EQ(d->windowTitle(), QStringLiteral("矿工设置"));
        // Rows 3 and 4 are unchecked, so only the two stored pools carry values when sent; the
        // unchecked rows reach the board with empty url, user and pass.
        Find<QCheckBox>(*d, "poolEnabled3")->setChecked(false);
        Find<QCheckBox>(*d, "poolEnabled4")->setChecked(false);
        Find<QAbstractButton>(*d, "okButton")->click();
    });
    // OnPools opens the dialog modally and the driver answers it, so `shown` is already set when
    // the call returns.
    rig.window().operations().OnPools();
    ASSERT_TRUE(shown);
    // The pool run is still in progress right after the dialog closes, so the upgrade button is
    // disabled.
    EXPECT_FALSE(rig.Enabled("updateAllButton"));
    ASSERT_TRUE(rig.WaitLog(QStringLiteral("矿池配置成功1个，失败0个")));
    EXPECT_EQ(rig.boards->PoolsJson("127.0.21.2"),
              R"({"pools":[{"url":"stratum+tcp://p.example:9560","user":"w.127x0x21x2","pass":"x"},)"
              R"({"url":"stratum+tcp://q.example:3272","user":"v","pass":"x"},)"
              R"({"url":"","user":"","pass":""},{"url":"","user":"","pass":""}]})");
    // The texts of the unchecked rows are saved all the same; the 7 went back as 2.
    EXPECT_EQ(gui_test::ReadKey(rig.folder.File("config.ini"), "POOLS", "TYPE2"), "2");
    // URL3 was absent from the starting file; the saved value is the dialog's text for that
    // unchecked row.
    EXPECT_EQ(gui_test::ReadKey(rig.folder.File("config.ini"), "POOLS", "URL3"), "stratum+tcp://pool.invalid:5730");
    // The miner-command button returns only when the run ends, so it is polled before the busy
    // flag is checked.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.Enabled("minerCmdButton"); }, kWaitMs));
    EXPECT_FALSE(rig.session().busyFlag().load());
}

TEST(StationOperations, ButtonsRefuseWhatCannotRun) {
    // Two boards answer, but nothing is listed until Search is called.
    StationRig rig(kService, {{"127.0.21.3", Board("0011223344C2")}, {"127.0.21.4", Board("0011223344C3")}});
    auto& ops = rig.window().operations();
    // An empty list first.
    {
        ModalDriver box(ModalDriver::kNextOnly, ModalDriver::CloseBox());
        // Before any search the list is empty, so an API operation is refused.
        ops.OnApiOperation(station::ApiMode::MinerCommand);
        EXPECT_EQ(box.text(), QStringLiteral("设备列表为空，请重新搜索设备！"));
    }
    ASSERT_TRUE(rig.Search(2));
    // A low threshold above the high one (72 against 67) is refused before anything is sent.
    rig.Field("loTempField")->setText(QStringLiteral("72"));
    rig.Field("hiTempField")->setText(QStringLiteral("67"));
    {
        ModalDriver box(ModalDriver::kNextOnly, ModalDriver::CloseBox());
        Find<QAbstractButton>(rig.window(), "tempButton")->click();
        EXPECT_EQ(box.text(), QStringLiteral("低温大于高温请重设"));
    }
    // This command is refused while two boards are listed, because every board would get the same
    // static address.
    rig.Field("commandField")->setText(QStringLiteral("pgasetstaticipparam"));
    {
        ModalDriver box(ModalDriver::kNextOnly, ModalDriver::CloseBox());
        Find<QAbstractButton>(rig.window(), "minerCmdButton")->click();
        EXPECT_EQ(box.text(), QStringLiteral("多个设备不能设置为相同的IP！"));
    }
    // The busy flag alone makes the hashrate button refuse, whatever the selection.
    rig.session().busyFlag().store(true);
    {
        ModalDriver box(ModalDriver::kNextOnly, ModalDriver::CloseBox());
        Find<QAbstractButton>(rig.window(), "hashrateButton")->click();
        EXPECT_EQ(box.text(), QStringLiteral("设备升级中请稍后再试！"));
    }
    rig.session().busyFlag().store(false);
    // With every row selected, the reboot button refuses; it works on one selected board or on all
    // with none selected.
    rig.window().list().selectAll();
    {
        ModalDriver box(ModalDriver::kNextOnly, ModalDriver::CloseBox());
        Find<QAbstractButton>(rig.window(), "rebootButton")->click();
        EXPECT_EQ(box.text(), QStringLiteral("已选中多个设备，当前不支持！"));
    }
    rig.window().SelectRow(0);
    // A command of 464 characters exceeds the accepted length and is refused with a box.
    rig.Field("execField")->setText(QString(464, QLatin1Char('e')));
    {
        ModalDriver box(ModalDriver::kNextOnly, ModalDriver::CloseBox());
        Find<QAbstractButton>(rig.window(), "execButton")->click();
        EXPECT_EQ(box.text(), QStringLiteral("命令长度超限制！"));
    }
}

TEST(StationOperations, ShellCommandWaitsForItsReport) {
    sim::MgmtProfile board = Board("0011223344C4");
    // The simulated board answers uptime with code 0 and that output, which the window logs after
    // the code in brackets.
    board.execOutputs["uptime"] = {0, "up 3 days"};
    StationRig rig(kService, {{"127.0.21.5", board}});
    ASSERT_TRUE(rig.Search(1));
    rig.window().SelectRow(0);
    rig.Field("execField")->setText(QStringLiteral("uptime"));
    Find<QAbstractButton>(rig.window(), "execButton")->click();
    ASSERT_TRUE(rig.WaitLog(QStringLiteral("运行结果[0]:\nup 3 days")));
    // The exec button stays disabled while the command runs and is polled until the report enables
    // it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.Enabled("execButton"); }, kWaitMs));
}

TEST(StationOperations, BlinkToggleInEnglishGoesBackToTheChineseCaption) {
    StationRig rig(kService, {{"127.0.21.6", Board("0011223344C5")}});
    ASSERT_TRUE(rig.Search(1));
    // After the switch to English, the caption is the English one.
    rig.window().SwitchLanguage(common::Lang::En);
    EXPECT_EQ(Caption(rig, "blinkButton"), QStringLiteral("Flash Machine"));
    rig.window().list().clearSelection();
    // With nothing selected, the blink goes to every listed board. While it runs the caption is
    // the Chinese stop text even in English, and search is disabled.
    rig.window().operations().OnBlink();
    EXPECT_EQ(Caption(rig, "blinkButton"), QStringLiteral("停止闪烁"));
    EXPECT_FALSE(rig.Enabled("searchButton"));
    // The blink packet reaches the board from the worker side, so its receipt is waited for.
    ASSERT_TRUE(rig.boards->WaitReceived(
        "127.0.21.6", [](const sim::MgmtReceived& r) { return r.type == devlink::PKT_NetLedFlicker; }, 1,
        std::chrono::milliseconds(kWaitMs)));
    // A second call stops the blink and restores the Chinese caption, with search enabled again.
    rig.window().operations().OnBlink();
    EXPECT_EQ(Caption(rig, "blinkButton"), QStringLiteral("闪烁矿机"));
    EXPECT_TRUE(rig.Enabled("searchButton"));
    EXPECT_TRUE(rig.WaitLog(QStringLiteral("闪烁所有设备!!!!!!!!!!!!!!!")));
}

}  // namespace
