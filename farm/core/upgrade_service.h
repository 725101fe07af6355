#pragma once
// Rigvane's firmware side as one piece for the program's composition: the package file
// server, listening from start to exit, and the upgrade campaigns. The package chosen in the
// upgrade dialog is what the server serves and what UPDATEFILE keeps.
#include <memory>
#include <string>

#include "farm/core/upgrade_campaign.h"
#include "link/package_file_server.h"

namespace farm {

class UpgradeService {
public:
    // Boxes of the server's start go through the campaign's prompter; its "uploaded" line
    // goes to the campaign's log.
    UpgradeService(UpgradeEnv env, devlink::FileServerOptions serverOptions);
    ~UpgradeService();
    UpgradeService(const UpgradeService&) = delete;
    UpgradeService& operator=(const UpgradeService&) = delete;

    devlink::FileServerStart StartFileServer() { return server_->Start(); }
    // The upgrade dialog's package choice.
    void ChoosePackage(const std::string& path);

    UpgradeCampaign& campaign() { return *campaign_; }
    devlink::PackageFileServer& server() { return *server_; }

    // Ends an automatic pass and a manual campaign after their current device, waits for the
    // manual one, and stops the server.
    void Shutdown();

private:
    ConfigStore& config_;
    std::unique_ptr<devlink::PackageFileServer> server_;
    std::unique_ptr<UpgradeCampaign> campaign_;
};

}  // namespace farm
