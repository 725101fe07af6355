// Scoutrel's window driving the monitor, the address setting and the upgrade against
// simulated boards: the monitor switch and its interval, the address dialog and a board's
// refusal, and the upgrade buttons through a run.
#include <QCheckBox>
#include <QPushButton>
#include <QTableView>
#include <fstream>
#include <sstream>

#include "station/ui/dlg_dev_set.h"
#include "support/station_rig.h"

namespace {

using gui_test::Board;
using gui_test::kWaitMs;
using gui_test::ModalDriver;
using gui_test::StationRig;

// Tool type 2 is the mode in which the window shows the monitor, set-IP and upgrade controls these
// tests press.
const char* kService = "[COMMON]\nTOOLTYPE=2\n";

// Reads the whole file in binary so line endings are compared byte for byte; a file that cannot be
// opened yields an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Looks up a push button by object name; it yields null when no child has that name, so callers
// pass only names the window defines.
QPushButton* ButtonOf(StationRig& rig, const char* name) {
    return rig.window().findChild<QPushButton*>(QString::fromLatin1(name));
}

// Writes 3000 filler bytes under a tar.gz name in the rig's folder and returns the path; the tests
// use only the path and the file's existence.
std::string Package(StationRig& rig) {
    const std::string path = rig.folder.File("fw-1.tar.gz");
    std::ofstream(path, std::ios::binary) << std::string(3000, 'p');
    return path;
}

TEST(StationFlowWindow, MonitorSwitchRaisesTheIntervalAndHoldsTheListButtons) {
    StationRig rig(kService, {{"127.0.31.2", Board("0011223344C1")}});
    ASSERT_TRUE(rig.Search(1));
    QCheckBox* box = rig.window().monitor()->monitorBox();
    QLineEdit* interval = rig.window().monitor()->intervalField();
    // 50 is below the interval the monitor accepts: checking the box raises it to 100, locks the
    // field and saves 100 to config.ini.
    interval->setText(QStringLiteral("50"));
    box->setChecked(true);
    EXPECT_EQ(interval->text(), "100");
    EXPECT_FALSE(interval->isEnabled());
    EXPECT_EQ(gui_test::ReadKey(rig.folder.File("config.ini"), "COMMON", "INTERVAL"), "100");
    EXPECT_TRUE(rig.session().monitoring());
    // While monitoring, every button that could change the list or start an upgrade stays
    // disabled.
    for (const char* name :
         {"searchButton", "setIpButton", "selectPackButton", "updateSelectedButton", "updateAllButton"}) {
        EXPECT_FALSE(rig.Enabled(name)) << name;
    }
    // Nothing listens on the board's API port: the monitor logs its visit and the refusal.
    EXPECT_TRUE(rig.WaitLog(QStringLiteral("将要连接设备 127.0.31.2")));
    EXPECT_TRUE(rig.WaitLog(QStringLiteral("请确认设备监听端口是否正确！")));

    box->setChecked(false);
    EXPECT_FALSE(rig.session().monitoring());
    EXPECT_TRUE(interval->isEnabled());
    for (const char* name : {"searchButton", "setIpButton", "selectPackButton"}) EXPECT_TRUE(rig.Enabled(name)) << name;
    // The upgrade buttons come back only with a package chosen.
    EXPECT_FALSE(rig.Enabled("updateAllButton"));
    rig.window().ChoosePackage(QString::fromStdString(Package(rig)));
    // Monitoring overrides a chosen package: the upgrade button stays disabled until the monitor
    // is switched off again.
    box->setChecked(true);
    EXPECT_FALSE(rig.Enabled("updateAllButton"));
    box->setChecked(false);
    EXPECT_TRUE(rig.Enabled("updateAllButton"));
    EXPECT_TRUE(rig.Enabled("updateSelectedButton"));
}

TEST(StationFlowWindow, AddressDialogSendsDhcpAndShowsTheBoardsRefusal) {
    sim::MgmtProfile a = Board("0011223344C2");
    // Board A reports no mask; board B answers any setting with result 1, which the window reports
    // as a failure.
    a.mask = "";
    sim::MgmtProfile b = Board("0011223344C3");
    b.setResult = 1;
    StationRig rig(kService, {{"127.0.31.3", a}, {"127.0.31.4", b}});
    ASSERT_TRUE(rig.Search(2));
    // The row order after a search is not fixed, so board A's row is found by its MAC.
    const int rowA = rig.Cell(0, station::kColMac) == "0011223344C2" ? 0 : 1;

    {
        // With no row selected, OnSetIp refuses with a message box instead of opening the dialog;
        // the driver closes that box.
        ModalDriver refuse(ModalDriver::kNextOnly, ModalDriver::CloseBox());
        rig.window().list().clearSelection();
        rig.window().OnSetIp();
        ASSERT_TRUE(refuse.seen());
        EXPECT_EQ(refuse.text(), "请在设备列表中选择一个设备！");
    }

    // A double click opens the dialog with the row's values; an empty mask stays empty.
    QString ip, mask, mac;
    ModalDriver dhcp(ModalDriver::kNextOnly, [&](QWidget* w) {
        auto* dialog = qobject_cast<station_ui::CDlgDevSet*>(w);
        ASSERT_TRUE(dialog);
        ip = dialog->ipField()->text();
        mask = dialog->maskField()->text();
        mac = dialog->macField()->text();
        // Choosing DHCP must disable the static address and DNS fields before the dialog is
        // accepted.
        dialog->dhcpButton()->setChecked(true);
        EXPECT_FALSE(dialog->ipField()->isEnabled());
        EXPECT_FALSE(dialog->dnsField()->isEnabled());
        dialog->accept();
    });
    QTableView& list = rig.window().list();
    const QRect cell = list.visualRect(rig.window().model().index(rowA, 1));
    // A double click is a press, a release, then the second press the view reads as double.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_TRUE(dhcp.seen());
    EXPECT_EQ(ip, "127.0.31.3");
    EXPECT_EQ(mask, "");
    EXPECT_EQ(mac, "0011223344C2");
    // The setting is sent to the board after the dialog closes, so its arrival is waited for.
    ASSERT_TRUE(rig.boards->WaitReceived(
        "127.0.31.3", [](const sim::MgmtReceived& r) { return r.type == devlink::PKT_DevSetting; }, 1,
        std::chrono::milliseconds(kWaitMs)));
    for (const auto& r : rig.boards->Received("127.0.31.3")) {
        if (r.type != devlink::PKT_DevSetting) continue;
        // With DHCP chosen, bytes 8 through 103 (96 bytes) must all be zero, while offset 220
        // still carries the default DNS as a NUL-terminated string.
        for (std::size_t i = 8; i <= 103; ++i) EXPECT_EQ(r.bytes.at(i), 0) << i;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.bytes.at(220))), station::kDefaultDns);
    }
    // Exactly one line holding the changed board's MAC is expected in changeMac.txt.
    EXPECT_EQ(ReadFile(rig.folder.File("changeMac.txt")), "0011223344C2\n");

    // Board B refuses: its message names it.
    rig.window().SelectRow(1 - rowA);
    // Board B's dialog is accepted with its row's values, so the board's refusal is the only
    // outcome left to check.
    ModalDriver accept(ModalDriver::kNextOnly, [](QWidget* w) { qobject_cast<QDialog*>(w)->accept(); });
    rig.window().OnSetIp();
    ASSERT_TRUE(accept.seen());
    ModalDriver shown(ModalDriver::kNextOnly, ModalDriver::CloseBox());
    // The refusal box appears only after board B replies, so it is waited for instead of expected
    // at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.seen(); }, kWaitMs));
    EXPECT_EQ(shown.text(), "设置终端0011223344C3 IP失败：用户名不存在");
}

TEST(StationFlowWindow, UpgradeButtonsShowTheRunAndItsStop) {
    sim::MgmtProfile silent = Board("0011223344C4");
    // Board C4 ignores the upgrade command, which keeps the run pending so its stop path can be
    // driven.
    silent.silentCodes = {devlink::CMD_Upgrade};
    StationRig rig(kService, {{"127.0.31.5", silent}, {"127.0.31.6", Board("0011223344C5")}});
    ASSERT_TRUE(rig.Search(2));
    {
        ModalDriver none(ModalDriver::kNextOnly, ModalDriver::CloseBox());
        // Without a chosen package, the upgrade refuses with a box.
        rig.window().OnUpgrade(station::UpgradeKind::Selected);
        ASSERT_TRUE(none.seen());
        EXPECT_EQ(none.text(), "请先选择升级文件！");
    }
    const std::string package = Package(rig);
    rig.window().ChoosePackage(QString::fromStdString(package));
    // The choice is logged with the package's full path inside brackets.
    EXPECT_TRUE(rig.WaitLog(QString::fromStdString("已选择升级包[" + package + "]")));

    // The silent board: the run waits, its button offers the stop.
    const int silentRow = rig.Cell(0, station::kColMac) == "0011223344C4" ? 0 : 1;
    rig.window().SelectRow(silentRow);
    rig.window().OnUpgrade(station::UpgradeKind::Selected);
    // While the run waits, the selected-upgrade button becomes the stop control and the restart
    // and reboot buttons are disabled.
    EXPECT_EQ(ButtonOf(rig, "updateSelectedButton")->text(), "终止升级");
    EXPECT_FALSE(rig.Enabled("restartButton"));
    EXPECT_FALSE(rig.Enabled("rebootButton"));
    EXPECT_TRUE(rig.window().busyAnimation().running());
    {
        ModalDriver stop(ModalDriver::kNextOnly,
                         [](QWidget* w) { qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click(); });
        // A second press on the same button asks whether to stop. Answering Yes restores its
        // caption and clears the session's busy flag.
        rig.window().OnUpgrade(station::UpgradeKind::Selected);
        ASSERT_TRUE(stop.seen());
        EXPECT_EQ(stop.text(), "停止当前升级流程？");
    }
    EXPECT_EQ(ButtonOf(rig, "updateSelectedButton")->text(), "升级所选设备");
    EXPECT_FALSE(rig.session().busyFlag().load());
}

TEST(StationFlowWindow, UpgradeAllAsksAndEndsWithItsSummary) {
    StationRig rig(kService, {{"127.0.31.7", Board("0011223344C6")}});
    ASSERT_TRUE(rig.Search(1));
    rig.window().ChoosePackage(QString::fromStdString(Package(rig)));
    ModalDriver yes(ModalDriver::kNextOnly,
                    [](QWidget* w) { qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click(); });
    // Upgrade All asks first; after Yes the run covers the single listed board, and the summary
    // counts one success and zero failures.
    rig.window().OnUpgrade(station::UpgradeKind::All);
    ASSERT_TRUE(yes.seen());
    EXPECT_EQ(yes.text(), "确认升级所有设备？");
    EXPECT_TRUE(rig.WaitLog(QStringLiteral("升级成功1台，升级失败0台")));
    // The caption is restored after the run ends on its own schedule, so it is polled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ButtonOf(rig, "updateAllButton")->text() == "升级所有设备"; }, kWaitMs));
    EXPECT_TRUE(rig.Enabled("restartButton"));
    // A per-board success line, naming the address, is logged as well as the summary.
    EXPECT_TRUE(rig.WaitLog(QStringLiteral("升级127.0.31.7成功")));
}

}  // namespace
