// The upgrade dialog over simulated boards: its label and start button, a campaign run to its
// closing line, the refusal to close during a run, and the auto-scan timer held while it is open.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <string>

#include "farm/core/upgrade_service.h"
#include "farm/ui/dlg_update.h"
#include "link/package_transfer.h"
#include "sim/farm.h"
#include "support/box_taker.h"
#include "support/window_harness.h"

namespace {

using gui_test::MakeRow;
using gui_test::ModalDriver;
using gui_test::Settle;
using gui_test::WindowRig;

// Each test builds its own farm of two boards; the second answers late so that a campaign stays
// running long enough to try closing the dialog.
class UpdateDialogTest : public ::testing::Test {
protected:
    // The farm must start before any rig is made, because Config reads the ports the farm chose.
    void SetUp() override {
        farm_.AddBoard("127.69.0.1");
        sim::Faults slow;
        slow.svc.delayMs = 600;  // its announcement is answered late: the run lasts a while
        farm_.AddBoard("127.69.0.2", sim::ModelProfile("QV-J3", "127.69.0.2"), slow);
        std::string error;
        ASSERT_TRUE(farm_.Start(error)) << error;
    }
    // The text of `common` lands inside the [COMMON] section, so it must be whole KEY=value lines.
    // Because the result ends with a newline, a caller can append further sections after it, as
    // the second test does.
    std::string Config(const std::string& common = {}) const {
        return "[COMMON]\nLISTENPORT=" + std::to_string(farm_.ports().api) + "\nTIMEOUT=1000\nUPDATETIMEOUT=20\n" +
               common + "\n[NET]\nSVCPORT=" + std::to_string(farm_.ports().svc) +
               "\nTRANSFERPORT=" + std::to_string(farm_.ports().transfer) + "\n";
    }
    // Gives one row per board in farm order, so row i is board i. Only the IP differs; each row
    // carries the same MAC text.
    void ListBoards(WindowRig& rig) {
        for (std::size_t i = 0; i < farm_.size(); ++i) {
            rig.table().AppendRow(MakeRow({{farm::kColIp, farm_.board(i).ip()}, {farm::kColMac, "02007f450001"}}));
        }
    }
    // Writes 70000 filler bytes under the file name CheckedPackageFileName gives for V2.1.3,
    // inside the rig's temporary folder.
    std::string Package(const WindowRig& rig) {
        const std::string path = rig.folder.File(devlink::CheckedPackageFileName("V2.1.3"));
        std::ofstream(path, std::ios::binary) << std::string(70000, 'p');
        return path;
    }

    sim::Farm farm_{sim::FarmOptions::Hermetic()};
};

// Selecting rows {0, 1} covers both boards, so the label counts two targets and each board should
// see exactly one push.
TEST_F(UpdateDialogTest, ChosenPackageIsServedStoredAndPushedToTheSelection) {
    WindowRig rig(Config());
    ListBoards(rig);
    farm_ui::CDlgUpdate dialog(rig.DialogEnv({0, 1}));
    dialog.show();
    EXPECT_EQ(dialog.windowTitle().toStdString(), "升级设备");
    EXPECT_EQ(dialog.targetsLabel()->text().toStdString(), "将要升级2个设备");
    EXPECT_FALSE(dialog.startButton()->isEnabled()) << "no package chosen yet";
    EXPECT_EQ(dialog.startButton()->text().toStdString(), "开始升级");

    const std::string package = Package(rig);
    dialog.ChoosePackage(QString::fromStdString(package));
    EXPECT_TRUE(dialog.startButton()->isEnabled());
    EXPECT_EQ(gui_test::ReadKey(rig.ConfigPath(), "COMMON", "UPDATEFILE"), package);
    EXPECT_EQ(rig.window->session().upgrades().server().packagePath(), package);

    // The click starts the campaign, and the start button then shows its stop text.
    QTest::mouseClick(dialog.startButton(), Qt::LeftButton);
    Settle();
    EXPECT_EQ(dialog.startButton()->text().toStdString(), "停止升级");
    // Closing is refused while the campaign runs.
    {
        // The BoxTaker is scoped to this block, so its driver is gone before the long wait below.
        gui_test::BoxTaker answer(QMessageBox::Ok);
        // The refusal box runs its own modal loop inside reject; the taker's timer reads and
        // answers it from there.
        dialog.reject();
        EXPECT_TRUE(answer.seen());
        EXPECT_EQ(answer.shown().text.toStdString(), "退出更新处理尚未结束，请稍等");
        EXPECT_EQ(answer.shown().title.toStdString(), "Info");
        EXPECT_TRUE(dialog.isVisible());
    }
    // The 20 s wait covers the late board and the configured update timeout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.window->session().upgrades().campaign().finished(); }, 20000));
    Settle();
    EXPECT_EQ(dialog.startButton()->text().toStdString(), "开始升级");
    EXPECT_EQ(dialog.deviceLabel()->text().toStdString(), "将会对设备127.69.0.2(2)进行升级");
    EXPECT_TRUE(rig.OperationText().contains(QString::fromUtf8("升级成功2台，升级失败0台")));
    EXPECT_EQ(farm_.board(0).received().pushes.size(), 1u);
    EXPECT_EQ(farm_.board(1).received().pushes.size(), 1u);
    // With the campaign finished, reject closes the dialog without raising a box.
    dialog.reject();
    EXPECT_FALSE(dialog.isVisible());
}

// UPDATEFILE names a file that does not exist, yet the dialog is expected to show that path and
// enable start. The VLAN range covers both boards, so the auto-scan has something to scan.
TEST_F(UpdateDialogTest, DialogOpensWithTheStoredPackageAndHoldsTheAutoScanTimer) {
    WindowRig rig(Config("UPDATEFILE=/nowhere/V2.1.3-000000000001.tar.gz") +
                  "[VLAN]\nCOUNT=1\nVLANRANGE0=127.69.0.1-2\nVLANCHECK0=1\n");
    ListBoards(rig);
    // This starts as true, so the expectation fails if the handler never ran.
    bool scannedWhileOpen = true;
    QString path;
    bool startEnabled = false;
    // OnMenuCommand blocks while the dialog is open, so the checks run from the dialog's loop, and
    // the handler must reject the dialog to let the call return.
    ModalDriver inDialog(ModalDriver::kNextOnly, [&](QWidget* w) {
        auto* dialog = qobject_cast<farm_ui::CDlgUpdate*>(w);
        ASSERT_NE(dialog, nullptr);
        path = dialog->pathEdit()->text();
        startEnabled = dialog->startButton()->isEnabled();
        rig.window->OnAutoScanTimer();
        scannedWhileOpen = rig.window->scanning();
        dialog->reject();
    });
    rig.window->OnMenuCommand(farm_ui::kCmdUpdate);
    ASSERT_TRUE(inDialog.seen());
    EXPECT_EQ(path.toStdString(), "/nowhere/V2.1.3-000000000001.tar.gz");
    EXPECT_TRUE(startEnabled);
    EXPECT_FALSE(scannedWhileOpen);
    // Closed again, the timer starts its scan.
    rig.window->OnAutoScanTimer();
    EXPECT_TRUE(rig.window->scanning());
    // Waits for the scan to finish before the rig is torn down.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.window->scanning(); }, 20000));
}

}  // namespace
