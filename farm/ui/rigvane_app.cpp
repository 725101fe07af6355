#include "farm/ui/rigvane_app.h"

#include "farm/ui/log_pane.h"

namespace farm_ui {

namespace {

farm_app::RigvaneSessionOptions WindowSessionOptions(farm_app::RigvaneSessionOptions options) {
    options.frontEnd = farm_app::FrontEnd::Window;
    options.recordHistory = true;
    return options;
}

LogPane* NewPane(const char* name, QColor highlight, bool dropWhileHidden) {
    auto* pane = new LogPane(highlight, dropWhileHidden);
    pane->setObjectName(QString::fromLatin1(name));
    return pane;
}

}  // namespace

RigvaneApp::RigvaneApp(farm::ConfigStore& config, farm_app::RigvaneSessionOptions options)
    : operationPane_(NewPane("operationPane", Qt::red, /*dropWhileHidden=*/false)),
      debugPane_(NewPane("debugPane", Qt::blue, /*dropWhileHidden=*/true)),
      sink_(*debugPane_, *operationPane_),
      prompter_(nullptr, common_ui::BoxLooks(QStringLiteral("Rigvane"))) {
    session_ = std::make_unique<farm_app::RigvaneSession>(config, sink_, prompter_, observer_,
                                                          WindowSessionOptions(std::move(options)));
    window_ = std::make_unique<CRigvaneDlg>(*session_, debugPane_, operationPane_);
    prompter_.SetWindow(window_.get());
    observer_.Attach(*window_);
    window_->Start();
}

RigvaneApp::~RigvaneApp() {
    // Questions still waiting on the window are answered first, so that no worker blocks the end.
    prompter_.Close();
    session_->Shutdown();
    // The panes go with the window; nothing is logged after the session's shutdown.
    sink_.Detach();
    window_.reset();
    session_.reset();
}

}  // namespace farm_ui
