#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "apps/scoutrel-cli/cli_station.h"
#include "apps/scoutrel-cli/commands.h"
#include "apps/scoutrel-cli/output.h"
#include "station/core/datagram_listing.h"

namespace scoutrel_cli {

namespace {

int Usage() {
    std::fprintf(stderr, "usage: scoutrel-cli search [--account TEXT] [--csv|--json]\n");
    return 2;
}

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
    frontend::StreamPrompter prompter(frontend::StreamPrompter::Answer::No);
    StreamStationLog log(stderr);
    auto session = MakeSession(common, log, prompter);
    if (!session->Start() || !session->listening()) return 3;

    auto sent = byAccount ? session->SearchByAccount(account) : session->Search();
    if (!sent) {
        std::fprintf(stderr, "scoutrel-cli: the search could not be sent (%s)\n", std::strerror(sent.error));
        return 3;
    }
    // Boards answer at once; the time-out is how long the station keeps listening.
    std::this_thread::sleep_for(std::chrono::milliseconds(common.timeoutMs > 0 ? common.timeoutMs : 2000));
    session->Shutdown();

    std::vector<station::ListRow> rows = session->list().Rows();
    std::vector<std::string> titles;
    // JSON keys stay the same whatever the language.
    const common::Lang titleLang = format == OutputFormat::Json ? common::Lang::En : session->lang();
    for (const auto& t : station::DeviceListTitles()) titles.emplace_back(t.in(titleLang));
    std::vector<std::vector<std::string>> cells;
    for (const auto& row : rows) cells.emplace_back(row.begin(), row.end());
    PrintRows(stdout, format, titles, cells);
    return rows.empty() ? 1 : 0;
}

}  // namespace scoutrel_cli
