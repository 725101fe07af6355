#pragma once
// Scoutrel's window composed over its session: the log pane, the notifications, the message
// boxes, the session and the window, built in that order and ended in the reverse order, the
// session's threads first. The program and the window tests build it the same way.
#include <memory>
#include <optional>
#include <string>

#include "common/setting_overrides.h"
#include "common_ui/window_prompter.h"
#include "station/core/station_session.h"
#include "station/ui/main_window.h"

namespace station_ui {

struct StationAppOptions {
    std::string configPath;
    common::SettingOverrides overrides;  // the command line's
    std::string logFile = "log.txt";     // in the current folder, as the line's other tools expect
    std::optional<std::string> senderBindAddress;
    std::string listenAddress = "0.0.0.0";
    // Files and sockets the session uses, in the current folder and the runtime folder unless
    // given (tests keep them in folders of their own).
    std::string changeMacFile = station::kChangeMacFile;
    std::string companionSocket;
    std::string soundFile = station::kAlertSoundFile;
    std::chrono::milliseconds upgradeWait = station::kUpgradeReportWait;
};

class StationApp {
public:
    explicit StationApp(const StationAppOptions& options);
    ~StationApp();

    CScoutrelDlg& window() { return *window_; }
    station::StationSession& session() { return *session_; }
    // False when the station has no network function (its sending socket failed).
    bool networkUp() const { return networkUp_; }

private:
    StationLogPane* pane_;  // owned by the window once it exists
    StationEvents events_;
    common_ui::WindowPrompter prompter_;
    std::unique_ptr<station::StationSession> session_;
    std::unique_ptr<CScoutrelDlg> window_;
    bool networkUp_ = false;
};

}  // namespace station_ui
