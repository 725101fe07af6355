#include "station/ui/station_app.h"

namespace station_ui {

StationApp::StationApp(const StationAppOptions& options) : pane_(new StationLogPane) {
    station::StationSessionOptions s;
    s.configPath = options.configPath;
    s.overrides = options.overrides;
    s.log = pane_;
    s.prompter = &prompter_;
    s.observer = &events_;
    s.logFile = options.logFile;
    s.senderBindAddress = options.senderBindAddress;
    s.listenAddress = options.listenAddress;
    s.changeMacFile = options.changeMacFile;
    s.companionSocket = options.companionSocket;
    s.soundFile = options.soundFile;
    s.upgradeWait = options.upgradeWait;
    session_ = std::make_unique<station::StationSession>(s);
    window_ = std::make_unique<CScoutrelDlg>(*session_, pane_, events_);
    prompter_.SetWindow(window_.get());
    networkUp_ = session_->Start();
}

StationApp::~StationApp() {
    prompter_.Close();
    session_->Shutdown();
    window_.reset();
    session_.reset();
}

}  // namespace station_ui
