#include "apps/scoutrel-cli/station_session.h"

#include <filesystem>

#include "common/config_path.h"
#include "common/ini_profile.h"

namespace scoutrel_cli {

namespace {

int Octet(long long v) { return v < 0 || v > 255 ? -1 : static_cast<int>(v); }

}  // namespace

StationSettings LoadStationSettings(const common::CliCommon& common) {
    StationSettings s;
    std::string path = common.config;
    if (path.empty()) {
        std::string beside = common::ExecutableDir() + "/config.ini";
        if (std::filesystem::exists(beside)) path = beside;
    }
    if (!path.empty()) {
        common::IniProfile ini(path);
        s.lang = ini.GetInt("COMMON", "LANG", 1) == 1 ? common::Lang::Cn : common::Lang::En;
        s.netmask = Octet(ini.GetInt("COMMON", "NETMASK", -1));
        s.ipBegin = Octet(ini.GetInt("COMMON", "IPBEGIN", -1));
        s.ipEnd = Octet(ini.GetInt("COMMON", "IPEND", -1));
    }
    if (common.langGiven) s.lang = common.lang;
    return s;
}

StationSession::StationSession(const common::CliCommon& common, station::StationDatagramHooks& hooks) : hooks_(hooks) {
    devlink::StationOptions options = devlink::ScoutrelStationOptions(common.ports);
    options.prompter = &prompter_;
    link_ = std::make_unique<devlink::DatagramStation>(options);
}

bool StationSession::Start(const StationSettings& settings) {
    if (!link_->OpenSender()) {
        prompter_.Inform("UDP套接字创建失败，请检查！");
        return false;
    }
    link_->addressFilter().Set(settings.netmask, settings.ipBegin, settings.ipEnd);
    routes_ = std::make_unique<station::StationDatagramRoutes>(hooks_, *link_, log_);
    if (!link_->StartDispatcher(*routes_)) return false;
    return link_->StartLisServ() == 1;
}

}  // namespace scoutrel_cli
