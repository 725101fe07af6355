// rigvane-cli history [--since 24h|7d|DATE] [--ip IP|--mac MAC] [--kind KIND] [--scans|--events]
// [--json|--csv]: the farm history that the window and rigvane-cli scan/serve record, read
// without taking the writer's place.
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "apps/rigvane-cli/cli_session.h"
#include "apps/rigvane-cli/commands.h"
#include "apps/rigvane-cli/history_output.h"
#include "common/ipv4.h"
#include "common/safe_text.h"
#include "common/strings.h"
#include "farm/history/history_recorder.h"
#include "farm/history/history_settings.h"
#include "farm/history/history_store.h"
#include "farm/history/history_time.h"

namespace rigvane_cli {
namespace {

// Exit codes: 1 when the history is switched off or cannot be opened, 2 for a usage error.
constexpr const char* kName = "rigvane-cli history";
constexpr int kExitNoHistory = 1;
constexpr int kExitUsage = 2;

const char* const kUsage =
    "usage: rigvane-cli [common options] history [--since 24h|7d|DATE] [--ip IP|--mac MAC] [--kind KIND]\n"
    "                                             [--scans|--events] [--json|--csv]\n"
    "  --since   how far back: Nm, Nh, Nd, or a local date YYYY-MM-DD [HH:MM[:SS]] (default 24h)\n"
    "  --ip      the events of the miner at this address\n"
    "  --mac     the events of the miner with this MAC\n"
    "  --kind    appeared, offline, back, low, recovered, aging, hot, cooled or address\n"
    "  --scans   the scans only; --events: the events only (both by default, events alone with\n"
    "            --ip, --mac or --kind)\n"
    "  --json    {\"scans\":[...],\"events\":[...]}\n"
    "  --csv     CSV of the scans or of the events (the events when both would be shown)\n"
    "The file is history.db beside config.ini unless [COMMON] HISTORYDB names another.\n";

enum class Output { Table, Json, Csv };

// Accepts exactly 17 characters: hex digits, with ':' or '-' at indices 2, 5, 8, 11 and 14. The
// separators may be mixed, so "aa:bb-cc:dd:ee:ff" passes.
bool IsMacText(const std::string& text) {
    if (text.size() != 17) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i % 3 == 2 ? c != ':' && c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// The problem text may hold argument text, so it passes through TerminalText. The function returns
// 2 so that callers can return its result directly.
int Usage(const std::string& problem) {
    std::fprintf(stderr, "%s: %s\n%s", kName, common::TerminalText(problem).c_str(), kUsage);
    return kExitUsage;
}

}  // namespace

int CmdHistory(const common::CliCommon& common, const Args& args) {
    Output output = Output::Table;
    bool scans = false;
    bool events = false;
    std::string sinceText = "24h";
    farm_history::EventFilter filter;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Options that take a value are checked for a following argument first. So "--ip" as the
        // last argument reports "--ip needs a value" rather than an unknown argument.
        const bool takesValue = a == "--since" || a == "--ip" || a == "--mac" || a == "--kind";
        if (takesValue && i + 1 >= args.size()) return Usage(a + " needs a value");
        if (a == "--since") {
            sinceText = args[++i];
        } else if (a == "--ip") {
            filter.ip = args[++i];
            if (!common::IsDottedIpv4(filter.ip)) return Usage("not an IPv4 address: " + filter.ip);
        } else if (a == "--mac") {
            const std::string mac = args[++i];
            if (!IsMacText(mac)) return Usage("not a MAC address: " + mac);
            // The key is put in upper case with '-' turned into ':', so "aa-bb-cc-dd-ee-ff" and
            // "AA:BB:CC:DD:EE:FF" select the same events.
            filter.key = common::UpperAscii(mac);
            for (char& c : filter.key) c = c == '-' ? ':' : c;
        } else if (a == "--kind") {
            filter.kind = farm_history::EventKindOfName(args[++i]);
            // An unknown name leaves kind empty. After ++i, args[i] is the value itself.
            if (!filter.kind) return Usage("unknown event kind: " + args[i]);
        } else if (a == "--scans") {
            scans = true;
        } else if (a == "--events") {
            events = true;
        } else if (a == "--json" || a == "--csv") {
            // When both --json and --csv are given, the last one wins.
            output = a == "--json" ? Output::Json : Output::Csv;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            return Usage("unknown argument " + a);
        }
    }
    if (!filter.ip.empty() && !filter.key.empty()) return Usage("--ip and --mac exclude each other");
    const std::int64_t now = farm_history::UnixNow();
    // A relative value such as 7d counts back from the single now taken above.
    const std::optional<std::int64_t> since = farm_history::ParseSince(sinceText, now);
    if (!since) return Usage("--since takes 24h, 7d or a date such as 2026-12-17: " + sinceText);
    filter.since = *since;
    if (!scans && !events) {
        const bool minerFilter = !filter.ip.empty() || !filter.key.empty() || filter.kind;
        events = true;
        scans = !minerFilter && output != Output::Csv;
    }
    // CSV holds one list, so when both were asked for explicitly the events are kept.
    if (output == Output::Csv && scans && events) scans = false;

    CliSettings settings(common);
    const farm_history::HistorySettings where = farm_history::HistorySettingsOf(settings.config());
    if (!where.enabled()) {
        std::fprintf(stderr, "%s: the history is switched off (HISTORYDB is empty)\n", kName);
        return kExitNoHistory;
    }
    farm_history::HistoryStore store;
    std::string error;
    if (!store.OpenForReading(where.path, error)) {
        std::fprintf(stderr, "%s: %s\n", kName, common::TerminalText(error).c_str());
        return kExitNoHistory;
    }
    std::vector<farm_history::ScanRecord> scanRows;
    std::vector<farm_history::MinerEvent> eventRows;
    // Scans are filtered only by since; --ip, --mac and --kind narrow the events only.
    if (scans) scanRows = store.Scans(filter.since);
    if (events) eventRows = store.Events(filter);

    std::string text;
    switch (output) {
        case Output::Json:
            // A null pointer is passed for a list that was not chosen.
            text = HistoryJson(scans ? &scanRows : nullptr, events ? &eventRows : nullptr);
            break;
        case Output::Csv:
            text = scans ? ScansCsv(scanRows) : EventsCsv(eventRows);
            break;
        case Output::Table:
            if (scans) text += ScansTable(scanRows);
            if (scans && events) text += "\n";
            if (events) text += EventsTable(eventRows);
            break;
    }
    // fwrite writes the text byte for byte, with no format string applied.
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

}  // namespace rigvane_cli
