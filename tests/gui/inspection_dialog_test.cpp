// The inspection dialog: opened from the menu over the known devices, Start disabled without
// any, and the countdown that starts the next run by itself until the dialog is closed.
#include <QLabel>
#include <QPushButton>
#include <memory>

#include "common/setting_overrides.h"
#include "common/text_codec.h"
#include "farm/ui/dlg_inspection.h"
#include "farm/ui/dlg_mail_settings.h"
#include "farm/ui/window_texts.h"
#include "sim/farm.h"
#include "support/window_harness.h"

namespace {

using gui_test::Find;
using gui_test::ModalDriver;
using gui_test::WindowRig;

// Timeout in milliseconds for the qWaitFor polls.
constexpr int kWait = 30000;

// A window whose session talks to the simulated boards, started before it.
struct InspectionRig {
    // farm is declared before window, so it is built first and destroyed after the window.
    sim::Farm farm{sim::FarmOptions::Hermetic()};
    std::unique_ptr<WindowRig> window;

    // The overrides point the session at the simulated farm's ports with a 1000 ms timeout and
    // English texts.
    void Open() {
        common::SettingOverrides overrides;
        overrides.api = farm.ports().api;
        overrides.svc = farm.ports().svc;
        overrides.timeoutMs = 1000;
        overrides.lang = common::Lang::En;
        window = std::make_unique<WindowRig>("[COMMON]\n", 9, false, overrides);
    }
    farm_ui::DialogEnv Env() { return window->DialogEnv({}); }
    farm_ops::PositionTable& positions() { return window->window->session().locator().positions(); }
    // Counts occurrences in the operation log, stepping one byte past each hit, so overlapping
    // hits count too: "aa" in "aaa" gives 2.
    int Count(const std::string& text) {
        const std::string all = window->OperationText().toStdString();
        int n = 0;
        for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    }
};

TEST(InspectionDialog, StartIsDisabledWithoutKnownDevices) {
    InspectionRig rig;
    rig.Open();
    // An empty position table leaves no device to check.
    rig.positions().Replace({});
    bool checked = false;
    // The callback gets the open dialog and its cycle. It rejects the dialog to end it, and
    // checked proves the callback ran.
    farm_ui::RunInspectionDialog({rig.Env(), {}, {}}, [&](farm_ui::CDlgOperation& dialog, farm_ui::InspectionCycle&) {
        EXPECT_FALSE(Find<QPushButton>(dialog, "startButton")->isEnabled());
        EXPECT_EQ(Find<QLabel>(dialog, "confirmationLabel")->text(),
                  QStringLiteral(" 0 Machine(s) will be checked,are you sure?"));
        checked = true;
        dialog.reject();
    });
    EXPECT_TRUE(checked);
}

TEST(InspectionDialog, CountdownStartsTheNextRunUntilClosed) {
    InspectionRig rig;
    sim::BoardProfile p = sim::ModelProfile("QV-J3", "127.74.0.1");
    p.devName = "R6-01";
    p.temps = {60};
    rig.farm.AddBoard("127.74.0.1", p);
    std::string error;
    ASSERT_TRUE(rig.farm.Start(error)) << error;
    rig.Open();
    // No waiting between runs: the first tick after a run starts the next.
    rig.window->config->Set(farm::IntSetting::Inspection, 0);
    // The only known device has a name and no IP and is marked offline. After the runs it must
    // read Normal with the board's IP filled in.
    rig.positions().Replace({{"", "", "R6-01", farm_ops::PositionState::Offline}});
    // This log line is written once per run, so a count of two or more proves that a second run
    // started.
    const std::string none = "未发现异常设备，不再发送邮件";
    int runsSeen = 0;
    QString progress;
    farm_ui::RunInspectionDialog({rig.Env(), {{"127.74.0.1-1", "", true}}, {}}, [&](farm_ui::CDlgOperation& dialog,
                                                                                    farm_ui::InspectionCycle& cycle) {
        EXPECT_EQ(Find<QLabel>(dialog, "confirmationLabel")->text(),
                  QStringLiteral(" 1 Machine(s) will be checked,are you sure?"));
        dialog.OnStart();
        EXPECT_FALSE(Find<QPushButton>(dialog, "quitButton")->isEnabled()) << "no quitting during a run";
        // Pressed by nobody: the countdown starts the second run.
        EXPECT_TRUE(QTest::qWaitFor([&] { return rig.Count(none) >= 2; }, kWait));
        // Waits for a pause between runs: the runner is idle and the cycle's countdown timer is
        // running.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return dialog.runner().State() == farm_ops::RunState::Idle && cycle.timer().isActive(); }, kWait));
        progress = Find<QLabel>(dialog, "progressLabel")->text();
        runsSeen = rig.Count(none);
        dialog.reject();
    });
    EXPECT_GE(runsSeen, 2);
    const std::vector<farm_ops::PositionEntry> marked = rig.positions().Entries();
    ASSERT_EQ(marked.size(), 1u);
    EXPECT_EQ(marked[0].state, farm_ops::PositionState::Normal);
    EXPECT_EQ(marked[0].ip, "127.74.0.1");
    // Accepts either an empty label or one containing the given word.
    EXPECT_TRUE(progress.isEmpty() || progress.contains(QString::fromUtf8("巡检"))) << progress.toStdString();
}

TEST(InspectionDialog, MenuOpensItOverTheKnownDevicesList) {
    gui_test::TempFolder files;
    const std::string list = files.File("positions.csv");
    // Two list rows after the title line give the count of 2 in the confirmation text. ALLDEVS
    // points the window at this file.
    common::WriteFileBytes(list, "No,IP,Model,Hash,Temp,MAC,Position\r\n1,10.0.0.1,,,,,A\r\n2,10.0.0.2,,,,,B\r\n");
    WindowRig rig("[COMMON]\nALLDEVS=" + list + "\n");
    rig.config->SetLanguage(common::Lang::En);
    QString confirmation;
    ModalDriver answer(ModalDriver::kNextOnly, [&](QWidget* w) {
        if (auto* label = Find<QLabel>(*w, "confirmationLabel")) confirmation = label->text();
        w->close();
    });
    rig.window->OnMenuCommand(farm_ui::kCmdInspection);
    ASSERT_TRUE(answer.seen());
    EXPECT_EQ(confirmation, QStringLiteral(" 2 Machine(s) will be checked,are you sure?"));
}

// The host goes into the config, while the password goes only into the owner-only secret file. The
// config text must not contain it.
TEST(InspectionDialog, MailSettingsKeepThePasswordOutOfTheConfig) {
    gui_test::TempFolder files;
    common::IniProfile profile(files.File("config.ini"));
    farm_ops::OwnerOnlyFileSecret secret(files.File("mail_password"));
    farm_ui::CDlgMailSettings dialog(profile, secret, common::Lang::En);
    Find<QLineEdit>(dialog, "hostEdit")->setText(QStringLiteral("mail.example.test"));
    Find<QLineEdit>(dialog, "passwordEdit")->setText(QStringLiteral("hunter2"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(profile.GetString("MAIL", "HOST", ""), "mail.example.test");
    std::string text;
    common::ReadFileBytes(files.File("config.ini"), text);
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    EXPECT_EQ(secret.Read(), std::optional<std::string>("hunter2"));
}

}  // namespace
