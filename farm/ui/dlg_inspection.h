#pragma once
// The inspection dialog: the operation dialog in its Inspect mode with the sweep and the report
// mail of the inspection, and the countdown that starts the next run by itself until the
// dialog is closed. Also the alert mail settings dialog's entry point.
#include <QObject>
#include <QTimer>
#include <functional>
#include <vector>

#include "farm/core/config_store.h"
#include "farm/ops/alert_mail_settings.h"
#include "farm/ops/inspection.h"
#include "farm/ops/mail_secret.h"
#include "farm/ui/dlg_operation.h"

namespace farm_ui {

// The one-second countdown of an inspection dialog. Arm may be called from the worker; the
// timer runs on the dialog's thread and presses Start at 0 when the dialog is idle.
class InspectionCycle : public QObject {
    Q_OBJECT
public:
    InspectionCycle(CDlgOperation& dialog, const farm::ConfigStore& config);
    // INSPECTION minutes from now; any thread.
    void Arm();
    const QTimer& timer() const { return timer_; }
    int secondsLeft() const { return countdown_.left(); }

private:
    void Tick();

    CDlgOperation& dialog_;
    const farm::ConfigStore& config_;
    QTimer timer_;
    farm_ops::InspectionCountdown countdown_;
};

// What one inspection dialog works with. The known devices are the session's position list.
struct InspectionEnv {
    DialogEnv dialog;
    std::vector<farm::ScanRange> ranges;  // the range list when the dialog opens
    farm_ops::AlertMailSettings mail;     // with its password
};

// Shows the dialog modally over env.dialog.parent until it is closed; `shown` (tests) runs
// once it is up.
void RunInspectionDialog(const InspectionEnv& env,
                         const std::function<void(CDlgOperation&, InspectionCycle&)>& shown = {});

// The menu commands: the inspection, and the alert mail settings.
void OpenInspectionDialog(const DialogEnv& env);
void OpenMailSettings(const DialogEnv& env);

// The alert mail settings of config.ini with the password from the keyring (or its file).
farm_ops::AlertMailSettings AlertMailOf(farm::ConfigStore& config, farm_ops::SecretStore& secret);

}  // namespace farm_ui
