/*
 * Supports scoutrel-cli's station commands in three steps: finding the config file, building a
 * StationSession, and picking the board to act on. StationConfigPath tries --config first, then
 * config.ini beside the executable, then one per-user config directory. MakeSession builds its
 * session on that path with listening always on. ResolveBoard sends a search and polls the
 * session's list until the time-out. It then picks the board with the given MAC, or the only board
 * that answered.
 */
#include "apps/scoutrel-cli/cli_station.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "common/config_path.h"

namespace scoutrel_cli {

std::string StationConfigPath(const common::CliCommon& common) {
    // An explicit --config is returned even when that file does not exist.
    if (!common.config.empty()) return common.config;
    std::vector<std::string> candidates = {common::ExecutableDir() + "/config.ini"};
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // A non-empty XDG_CONFIG_HOME replaces HOME's .config directory. Only one of the two is ever
    // tried.
    if (xdg && *xdg) {
        candidates.push_back(std::string(xdg) + "/scoutrel/config.ini");
    } else if (home && *home) {
        candidates.push_back(std::string(home) + "/.config/scoutrel/config.ini");
    }
    for (const auto& c : candidates) {
        if (std::filesystem::exists(c)) return c;
    }
    // Empty when no candidate file exists.
    return {};
}

std::unique_ptr<station::StationSession> MakeSession(const common::CliCommon& common, common::StationLogSink& log,
                                                     common::Prompter& prompter, station::StationObserver* observer) {
    station::StationSessionOptions options;
    options.configPath = StationConfigPath(common);
    options.overrides = common::OverridesOf(common);
    options.alwaysListen = true;
    return std::make_unique<station::StationSession>(log, prompter, observer ? *observer : station::NoStationObserver(),
                                                     options);
}

}  // namespace scoutrel_cli

#include <cctype>
#include <chrono>
#include <thread>

namespace scoutrel_cli {

bool NormalizeMac(std::string& mac) {
    // Only the bare 12-digit form is accepted. "aa:bb:cc:dd:ee:ff" fails, while "aabbccddeeff"
    // becomes "AABBCCDDEEFF" in place.
    if (mac.size() != 12) return false;
    for (char& c : mac) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return true;
}

bool ResolveBoard(station::StationSession& session, const std::string& mac, int timeoutMs, station::BoardTarget& out) {
    std::string wanted = mac;
    if (!wanted.empty() && !NormalizeMac(wanted)) {
        std::fprintf(stderr, "scoutrel-cli: '%s' is not a MAC (12 hex digits)\n", mac.c_str());
        return false;
    }
    // Even a board named by its MAC is looked for: a report counts only from the address the
    // search listed for it.
    if (!session.Search()) {
        std::fprintf(stderr, "scoutrel-cli: the search could not be sent\n");
        return false;
    }
    // Boards answer at once; the time-out is how long the station keeps listening.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // With a MAC, this returns as soon as that board is listed. Without one, it always waits out
    // the whole time-out so every board has a chance to answer.
    while (std::chrono::steady_clock::now() < deadline) {
        if (!wanted.empty()) {
            if (auto address = session.list().AddressOf(wanted)) {
                out = {*address, wanted};
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!wanted.empty()) {
        std::fprintf(stderr, "scoutrel-cli: no board with MAC %s answered the search\n", wanted.c_str());
        return false;
    }
    auto rows = session.list().Rows();
    // Without a MAC, exactly one board must have answered. No answer and several answers each fail
    // with their own message.
    if (rows.size() != 1) {
        std::fprintf(stderr, "%s\n", rows.empty() ? "设备列表为空，请重新搜索设备！" : "请选中要进行测试的设备！");
        return false;
    }
    out.address = rows[0][station::kColIp];
    out.mac = rows[0][station::kColMac];
    return true;
}

}  // namespace scoutrel_cli
