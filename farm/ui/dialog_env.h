#pragma once
// What a dialog opened from the main window works with, built by the window as it opens one:
// the program's session, the device list's selected rows at that moment, and the widget the
// dialog sits over. Dialogs take this instead of the window.
#include <QWidget>
#include <string>
#include <vector>

#include "common/prompter.h"
#include "farm/app/rigvane_session.h"
#include "farm/ops/operation_env.h"

namespace farm_ui {

struct DialogEnv {
    farm_app::RigvaneSession& session;
    std::vector<int> selected;  // index order; empty = none selected
    QWidget* parent = nullptr;

    common::Lang lang() const { return session.config().Language(); }
    // An operation's environment asking through `prompter` (a dialog's own, so that its boxes
    // sit over it and are answered "no" once it goes away).
    farm_ops::OperationEnv With(common::Prompter& prompter, std::string logFolder = {}) const {
        return session.OperationEnv(prompter, std::move(logFolder));
    }
};

// The caption of boxes the program raises without naming one.
inline constexpr const char* kProgramCaption = "Rigvane";

}  // namespace farm_ui
