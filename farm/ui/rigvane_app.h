#pragma once
// Rigvane's window composed over its session: the two log panes, the message boxes and the
// window's observer, then the session, then the window, built in that order and ended in the
// reverse order, the session's threads first. The program, the window tests and the benches
// build it the same way.
#include <memory>

#include "common_ui/window_prompter.h"
#include "farm/app/rigvane_session.h"
#include "farm/core/config_store.h"
#include "farm/ui/main_window.h"
#include "farm/ui/pane_log_sink.h"
#include "farm/ui/window_observer.h"

namespace farm_ui {

class LogPane;

class RigvaneApp {
public:
    // `config` has had its program-start load and carries the command line's overrides; it
    // outlives the app. `options` says where the session binds (tests keep it on loopback);
    // the app makes it the window's session, which records the farm history.
    explicit RigvaneApp(farm::ConfigStore& config, farm_app::RigvaneSessionOptions options = {});
    ~RigvaneApp();
    RigvaneApp(const RigvaneApp&) = delete;
    RigvaneApp& operator=(const RigvaneApp&) = delete;

    CRigvaneDlg& window() { return *window_; }
    farm_app::RigvaneSession& session() { return *session_; }

private:
    LogPane* operationPane_;  // both owned by the window once it exists
    LogPane* debugPane_;
    PaneLogSink sink_;
    common_ui::WindowPrompter prompter_;
    WindowObserver observer_;
    std::unique_ptr<farm_app::RigvaneSession> session_;
    std::unique_ptr<CRigvaneDlg> window_;
};

}  // namespace farm_ui
