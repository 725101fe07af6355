#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "apps/scoutrel-cli/commands.h"
#include "apps/scoutrel-cli/output.h"
#include "apps/scoutrel-cli/station_session.h"
#include "station/core/datagram_listing.h"

namespace scoutrel_cli {

namespace {

int Usage() {
    std::fprintf(stderr, "usage: scoutrel-cli search [--account TEXT] [--csv|--json]\n");
    return 2;
}

// Fills the listing as the station's list fills, from the dispatcher thread.
class ListingHooks : public station::StationDatagramHooks {
public:
    explicit ListingHooks(common::Lang lang) : listing_(lang) {}
    void OnDeviceRecord(const devlink::DevRecord& record, std::size_t length) override {
        std::lock_guard lock(mutex_);
        station::ListUpdate update = listing_.Update(record, length);
        if (!update.versionLine.empty()) std::fputs(update.versionLine.c_str(), stderr);
    }
    std::vector<station::ListRow> Rows() {
        std::lock_guard lock(mutex_);
        return listing_.rows();
    }

private:
    std::mutex mutex_;
    station::SearchListing listing_;
};

}  // namespace

// search [--account TEXT]: broadcast a search and list every board that answers within the
// time-out (--timeout, 2000 ms by default).
int CmdSearch(const common::CliCommon& common, const Args& args) {
    std::string account;
    bool byAccount = false;
    OutputFormat format = OutputFormat::Table;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--account" && i + 1 < args.size()) {
            account = args[++i];
            byAccount = true;
        } else if (!TakeFormatOption(args[i], format)) {
            return Usage();
        }
    }
    if (byAccount && account.empty()) {
        std::fprintf(stderr, "请输入终端账号\n");
        return 2;
    }
    StationSettings settings = LoadStationSettings(common);
    ListingHooks hooks(settings.lang);
    StationSession session(common, hooks);
    if (!session.Start(settings)) return 3;

    auto sent = byAccount ? session.link().sender().SendSearchByAccount(account) : session.link().sender().SendSearch();
    if (!sent) {
        std::fprintf(stderr, "scoutrel-cli: the search could not be sent (%s)\n", std::strerror(sent.error));
        return 3;
    }
    // Boards answer at once; the time-out is how long the station keeps listening.
    std::this_thread::sleep_for(std::chrono::milliseconds(common.timeoutMs > 0 ? common.timeoutMs : 2000));
    session.link().Shutdown();

    std::vector<station::ListRow> rows = hooks.Rows();
    std::vector<std::string> titles;
    // JSON keys stay the same whatever the language.
    const common::Lang titleLang = format == OutputFormat::Json ? common::Lang::En : settings.lang;
    for (const auto& t : station::DeviceListTitles()) titles.emplace_back(t.in(titleLang));
    std::vector<std::vector<std::string>> cells;
    for (const auto& row : rows) cells.emplace_back(row.begin(), row.end());
    PrintRows(stdout, format, titles, cells);
    return rows.empty() ? 1 : 0;
}

}  // namespace scoutrel_cli
