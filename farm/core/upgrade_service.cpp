/*
 * Builds the package file server and the upgrade campaign from one environment, and sends the
 * dialog's package choice both to the server and to the saved UPDATEFILE setting.
 */
#include "farm/core/upgrade_service.h"

namespace farm {

namespace {

// Fills only the sinks the caller left null, so a log or prompter set in the options wins. Taking
// the address of the reference members points at the shared sinks, not at `env`, so the pointers
// outlive the move below.
devlink::FileServerOptions WithSinks(devlink::FileServerOptions options, const UpgradeEnv& env) {
    if (!options.log) options.log = &env.log;
    if (!options.prompter) options.prompter = &env.prompter;
    return options;
}

}  // namespace

// Members are built in declaration order (config_, server_, campaign_), so `env` is read for
// config_ and the server before the campaign moves it away.
UpgradeService::UpgradeService(UpgradeEnv env, devlink::FileServerOptions serverOptions)
    : config_(env.config),
      server_(std::make_unique<devlink::PackageFileServer>(WithSinks(std::move(serverOptions), env))),
      campaign_(std::make_unique<UpgradeCampaign>(std::move(env))) {}

UpgradeService::~UpgradeService() { Shutdown(); }

void UpgradeService::ChoosePackage(const std::string& path) {
    server_->SetPackagePath(path);
    config_.WriteUpdateFile(path);
}

// Both stop flags are set before Wait, so Wait does not block on a campaign that would otherwise
// go on to further devices. The server is stopped last.
void UpgradeService::Shutdown() {
    campaign_->CancelAutomatic();
    campaign_->StopAfterDevice();
    campaign_->Wait();
    server_->Stop();
}

}  // namespace farm
