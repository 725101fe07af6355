/*
 * Builds the station in order: the log pane and the prompter, then a session over the options,
 * then the window over the session. Only then does it point the prompter at the window and start
 * the session, whose result says whether networking came up. Teardown closes the prompter and
 * shuts the session down before it destroys the window and then the session.
 */
#include "station/ui/station_app.h"

namespace station_ui {

namespace {
// The station's boxes have no caption, its questions carry "Question", and a failure "FAILED".
common_ui::BoxLooks StationBoxLooks() {
    // Both question kinds share one caption.
    const QString question = QStringLiteral("Question");
    return common_ui::BoxLooks()
        .Set(common::BoxPurpose::YesNo, question)
        .Set(common::BoxPurpose::OkCancel, question)
        .Set(common::BoxPurpose::Failure, QStringLiteral("FAILED"));
}
}  // namespace

StationApp::StationApp(const StationAppOptions& options)
    : pane_(new StationLogPane), prompter_(nullptr, StationBoxLooks()) {
    station::StationSessionOptions s;
    s.configPath = options.configPath;
    s.overrides = options.overrides;
    s.logFile = options.logFile;
    s.senderBindAddress = options.senderBindAddress;
    s.listenAddress = options.listenAddress;
    s.changeMacFile = options.changeMacFile;
    s.companionSocket = options.companionSocket;
    s.soundFile = options.soundFile;
    s.upgradeWait = options.upgradeWait;
    // The session takes the pane, prompter and events by reference; those members are declared
    // before session_, so they outlive it.
    session_ = std::make_unique<station::StationSession>(*pane_, prompter_, events_, s);
    window_ = std::make_unique<CScoutrelDlg>(*session_, pane_, events_);
    // The prompter was built without a window and gets it only once the window exists.
    prompter_.SetWindow(window_.get());
    networkUp_ = session_->Start();
}

StationApp::~StationApp() {
    // Shutdown runs before either reset, so no session thread is left running while the window is
    // destroyed.
    prompter_.Close();
    session_->Shutdown();
    window_.reset();
    session_.reset();
}

}  // namespace station_ui
