/*
 * Loads the station settings the command line uses and sets up a StationSession's sockets.
 * LoadStationSettings takes config.ini from --config, or else from the first existing file among
 * the executable's folder and the XDG or home config folder. It reads the language and the address
 * filter, and --lang overrides the file. Start opens the sender and applies the filter, then
 * builds the routes and starts the dispatcher and listener, in that order.
 */
#include "apps/scoutrel-cli/station_session.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "common/config_path.h"
#include "common/ini_profile.h"

namespace scoutrel_cli {

namespace {

// Keeps values from 0 to 255 and maps anything else, including the -1 default for a missing key,
// to -1; for example, 300 gives -1.
int Octet(long long v) { return v < 0 || v > 255 ? -1 : static_cast<int>(v); }

}  // namespace

StationSettings LoadStationSettings(const common::CliCommon& common) {
    StationSettings s;
    // Where the station keeps its settings; a search must not create folders, so only files
    // that exist are read.
    std::string path = common.config;
    if (path.empty()) {
        std::vector<std::string> candidates = {common::ExecutableDir() + "/config.ini"};
        const char* xdg = std::getenv("XDG_CONFIG_HOME");
        const char* home = std::getenv("HOME");
        // A non-empty XDG_CONFIG_HOME replaces the home fallback; with neither variable set, only
        // the executable's folder is tried.
        if (xdg && *xdg) {
            candidates.push_back(std::string(xdg) + "/scoutrel/config.ini");
        } else if (home && *home) {
            candidates.push_back(std::string(home) + "/.config/scoutrel/config.ini");
        }
        for (const auto& c : candidates) {
            if (std::filesystem::exists(c)) {
                path = c;
                break;
            }
        }
    }
    // When no file is found the defaults stay: Chinese, and -1 for netmask and range.
    if (!path.empty()) {
        common::IniProfile ini(path);
        // LANG 1, which is also the default, means Chinese; any other value means English.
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
    // The session's own prompter is set in the options before the link is made from them.
    options.prompter = &prompter_;
    link_ = std::make_unique<devlink::DatagramStation>(options);
}

bool StationSession::Start(const StationSettings& settings) {
    if (!link_->OpenSender()) {
        prompter_.Inform("UDP套接字创建失败，请检查！");
        return false;
    }
    // The filter is set only after the sender opened; on failure nothing else is started.
    link_->addressFilter().Set(settings.netmask, settings.ipBegin, settings.ipEnd);
    // The routes are built only now and must exist before the dispatcher starts, because the
    // dispatcher is handed them.
    routes_ = std::make_unique<station::StationDatagramRoutes>(hooks_, *link_, log_);
    if (!link_->StartDispatcher(*routes_)) return false;
    // StartLisServ returns an int, and only 1 counts as started.
    return link_->StartLisServ() == 1;
}

}  // namespace scoutrel_cli
