/*
 * Runs the inspection dialog. RunInspectionDialog builds an Inspect-mode operation dialog, a
 * prompter, an InspectionCycle and an Inspection, joins them through the dialog's inspection
 * hooks, and blocks in exec. The Inspection reports progress through a queued callback and,
 * through its hook, calls cycle.Arm; Arm loads the countdown from the INSPECTION setting and
 * starts the one-second timer. Each Tick shows the countdown and presses Start when the countdown
 * says so, and pressing Start stops the timer. The mail helpers combine config.ini settings with
 * the stored password.
 */
#include "farm/ui/dlg_inspection.h"

#include <QMetaObject>

#include "common_ui/window_prompter.h"
#include "farm/ui/dlg_mail_settings.h"
#include "farm/ui/keyring_secret.h"

namespace farm_ui {

InspectionCycle::InspectionCycle(CDlgOperation& dialog, const farm::ConfigStore& config)
    : dialog_(dialog), config_(config) {
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &InspectionCycle::Tick);
    // Start stops the countdown; the end of the run starts it again.
    connect(&dialog_, &CDlgOperation::startPressed, &timer_, &QTimer::stop);
}

void InspectionCycle::Arm() {
    // The work is queued onto this object's thread, so the countdown and timer are only touched
    // there even when Arm is called from the worker.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The setting is read at every arm, so a changed INSPECTION value applies from the
            // next countdown.
            countdown_.Arm(farm_ops::InspectionCountdown::SecondsOf(config_.Get(farm::IntSetting::Inspection)));
            timer_.start();
        },
        Qt::QueuedConnection);
}

void InspectionCycle::Tick() {
    // The countdown is told whether the runner is idle and decides from that whether a run starts;
    // Start is pressed only when its tick asks for it.
    const bool idle = dialog_.runner().State() == farm_ops::RunState::Idle;
    const farm_ops::InspectionCountdown::Tick tick = countdown_.OnTick(idle);
    dialog_.SetProgress(QString::fromStdString(tick.progress));
    if (tick.startRun) dialog_.OnStart();
}

farm_ops::AlertMailSettings AlertMailOf(farm::ConfigStore& config, farm_ops::SecretStore& secret) {
    farm_ops::AlertMailSettings mail = farm_ops::ReadAlertMailSettings(config.profile());
    // Without a stored password, the password read from the profile is kept as it is.
    if (auto password = secret.Read()) mail.password = *password;
    return mail;
}

void RunInspectionDialog(const InspectionEnv& env, const std::function<void(CDlgOperation&, InspectionCycle&)>& shown) {
    CDlgOperation dialog(farm_ops::OperationKind::Inspect, env.dialog);
    common_ui::WindowPrompter prompter(&dialog, common_ui::BoxLooks(QString::fromUtf8(kProgramCaption)));
    InspectionCycle cycle(dialog, env.dialog.session.config());
    // A new inspection per opening: the highest temperature starts at 0 each time.
    farm_ops::Inspection inspection(
        env.dialog.With(prompter), env.dialog.session.locator().positions(), env.mail, [&dialog](const std::string& p) {
            QMetaObject::invokeMethod(
                &dialog, [&dialog, t = QString::fromStdString(p)] { dialog.SetProgress(t); }, Qt::QueuedConnection);
        });
    // Copied once, so the inspection's range callback returns this snapshot and not later edits of
    // the range list.
    const std::vector<farm::ScanRange> ranges = env.ranges;
    dialog.SetInspectionHooks(inspection.Hooks([ranges] { return ranges; }, [&cycle] { cycle.Arm(); }));
    // Queued, so the callback runs only once exec has the dialog's event loop going.
    if (shown)
        QMetaObject::invokeMethod(
            &dialog, [&] { shown(dialog, cycle); }, Qt::QueuedConnection);
    dialog.exec();
    // The dialog closes only when idle; the worker is waited for all the same before the
    // inspection it uses goes away.
    dialog.runner().Stop();
    dialog.runner().Wait();
    prompter.Close();
}

void OpenInspectionDialog(const DialogEnv& env) {
    farm::ConfigStore& config = env.session.config();
    KeyringSecret secret(farm_ops::MailPasswordPath(config.path()));
    RunInspectionDialog({env, env.session.ranges().rows(), AlertMailOf(config, secret)});
}

void OpenMailSettings(const DialogEnv& env) {
    farm::ConfigStore& config = env.session.config();
    KeyringSecret secret(farm_ops::MailPasswordPath(config.path()));
    CDlgMailSettings dialog(config.profile(), secret, config.Language(), env.parent);
    dialog.exec();
}

}  // namespace farm_ui
