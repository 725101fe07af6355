// The global settings' fast sweep box: the stored key shows in the box, and OK stores the
// box and switches the window's scans over at once.
#include <QCheckBox>

#include "farm/app/rigvane_session.h"
#include "farm/ui/dlg_setting.h"
#include "support/window_harness.h"

namespace {

using gui_test::Find;
using gui_test::ModalDriver;
using gui_test::ReadKey;
using gui_test::Settle;
using gui_test::WindowRig;

// Opens the settings through the menu, sets the box, presses OK; returns what the box showed.
bool SetFastSweepBox(WindowRig& rig, bool checked) {
    bool shown = false;
    ModalDriver answer(ModalDriver::kNextOnly, [&](QWidget*) {
        auto* dialog = qobject_cast<farm_ui::CDlgSetting*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* box = Find<QCheckBox>(*dialog, "FASTSWEEP");
        ASSERT_NE(box, nullptr);
        shown = box->isChecked();
        box->setChecked(checked);
        QTest::mouseClick(Find<QPushButton>(*dialog, "okButton"), Qt::LeftButton);
    });
    rig.window->OnMenuCommand(farm_ui::kCmdSettings);
    Settle();
    return shown;
}

TEST(FastSweepSetting, TheBoxShowsTheKeyAndOkStoresItAndSwitchesTheScans) {
    WindowRig rig("[COMMON]\nSHOWDEBUG=0\n");
    EXPECT_EQ(rig.window->session().scanMode(), farm::ScanMode::Specified);

    EXPECT_FALSE(SetFastSweepBox(rig, true));
    EXPECT_EQ(ReadKey(rig.ConfigPath(), "COMMON", "FASTSWEEP"), "1");
    EXPECT_EQ(rig.window->session().scanMode(), farm::ScanMode::Fast);

    EXPECT_TRUE(SetFastSweepBox(rig, false));
    EXPECT_EQ(ReadKey(rig.ConfigPath(), "COMMON", "FASTSWEEP"), "0");
    EXPECT_EQ(rig.window->session().scanMode(), farm::ScanMode::Specified);
}

TEST(FastSweepSetting, AWindowStartedWithTheKeySweepsFast) {
    WindowRig rig("[COMMON]\nFASTSWEEP=1\n");
    EXPECT_EQ(rig.window->session().scanMode(), farm::ScanMode::Fast);
}

}  // namespace
