// rigvane-cli scan [RANGE...] [--filter MODEL] [--json|--csv|--tsv] [--debug]: the farm scan from the
// command line. Progress and the operation log go to standard error, the list to standard
// output. SIGINT or SIGTERM stops the scan as the Stop button does: the range under way
// finishes and the list found so far is still classified and printed.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apps/rigvane-cli/cli_session.h"
#include "apps/rigvane-cli/commands.h"
#include "apps/rigvane-cli/device_list_output.h"
#include "common/log_sink.h"
#include "common/prompter.h"
#include "farm/core/config_store.h"
#include "farm/core/device_table.h"
#include "farm/core/scan_engine.h"
#include "farm/core/scan_ranges.h"
#include "farm/core/status_query.h"

namespace rigvane_cli {
namespace {

constexpr const char* kName = "rigvane-cli scan";
constexpr int kExitNotScanned = 1;
constexpr int kExitUsage = 2;

const char* const kUsage =
    "usage: rigvane-cli [common options] scan [RANGE...] [--filter MODEL] [--json|--csv|--tsv] [--debug]\n"
    "  RANGE       a.b.c.x-y (host numbers 0..255); without one, the checked ranges of the config\n"
    "  --filter    the model filter (default ALL)\n"
    "  --json      {\"rows\":[{\"cells\":[...],\"bg\":{...}}],\"counts\":{...}}\n"
    "  --csv       CSV with a Background column; the counts go to standard error\n"
    "  --tsv       the table tab-separated even on a terminal (as it always is when piped)\n"
    "  --debug     the debug log lines on standard error\n";

class MessagePrompter : public common::Prompter {
public:
    void Inform(const std::string& text) override { std::fprintf(stderr, "%s: %s\n", kName, text.c_str()); }
    bool AskYesNo(const std::string&) override { return false; }
    bool AskOkCancel(const std::string&) override { return false; }
};

class ProgressPrinter : public farm_app::RigvaneObserver {
public:
    // A terminal gets one line that counts up; a pipe or file gets a line per step.
    void Progress(int percent) override {
        if (terminal_) {
            std::fprintf(stderr, "\rscan: %3d%%%s", percent, percent >= 100 ? "\n" : "");
        } else {
            std::fprintf(stderr, "scan: %d%%\n", percent);
        }
    }
    void Counts(const farm::ListCounters& counters) override {
        std::lock_guard lock(mutex_);
        counters_ = counters;
    }
    farm::ListCounters counters() const {
        std::lock_guard lock(mutex_);
        return counters_;
    }

private:
    const bool terminal_ = ::isatty(STDERR_FILENO) == 1;
    mutable std::mutex mutex_;
    farm::ListCounters counters_;
};

// Turns SIGINT and SIGTERM into a stop request. The signals are blocked in every thread
// (threads inherit the mask), so only this watcher sees them; SIGUSR1 ends it.
class StopOnSignal {
public:
    explicit StopOnSignal(farm_app::RigvaneSession& session) {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        sigaddset(&set_, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &set_, &old_);
        watcher_ = std::thread([this, &session] {
            for (;;) {
                int signal = 0;
                if (sigwait(&set_, &signal) != 0 || signal == SIGUSR1) return;
                if (session.RequestScanStop()) std::fprintf(stderr, "%s: stopping after the range under way\n", kName);
            }
        });
    }
    ~StopOnSignal() {
        pthread_kill(watcher_.native_handle(), SIGUSR1);
        watcher_.join();
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }

private:
    sigset_t set_{};
    sigset_t old_{};
    std::thread watcher_;
};

}  // namespace

int CmdScan(const common::CliCommon& common, const Args& args) {
    enum class Output { Table, Json, Csv, Tsv } output = Output::Table;
    std::vector<std::string> rangeTexts;
    std::string filter = farm::kModelFilterAll;
    bool debug = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--json" || a == "--csv" || a == "--tsv") {
            output = a == "--json" ? Output::Json : a == "--csv" ? Output::Csv : Output::Tsv;
        } else if (a == "--filter") {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "%s: --filter needs a model name\n%s", kName, kUsage);
                return kExitUsage;
            }
            filter = args[++i];
        } else if (a == "--debug") {
            debug = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "%s: unknown option %s\n%s", kName, a.c_str(), kUsage);
            return kExitUsage;
        } else {
            rangeTexts.push_back(a);
        }
    }

    common::StreamLogSink log(stderr, debug ? stderr : nullptr);
    MessagePrompter prompter;
    ProgressPrinter progress;
    CliSession cli(common, log, prompter, progress);
    const common::Lang lang = cli.config().Language();

    std::vector<farm::ScanRange> ranges;
    for (const std::string& text : rangeTexts) {
        const farm::RangeParse parsed = farm::ParseScanRange(text);
        if (!parsed.ok()) {
            std::fprintf(stderr, "%s: %s\n", kName, farm::RangeProblemText(parsed.problem, text, lang).c_str());
            return kExitUsage;
        }
        ranges.push_back({text, {}, true});
    }
    if (rangeTexts.empty()) ranges = cli->ranges().rows();

    cli->SetModelFilter(filter);
    if (cli->localAddress().empty()) std::fprintf(stderr, "%s: no default route; probing without ARP\n", kName);

    {
        StopOnSignal stop(cli.session());
        if (cli->Scan(ranges) != farm::ScanToggle::Started) return kExitNotScanned;
        cli->WaitScan();
    }

    const farm::DeviceTableSnapshot snap = cli->table().Snapshot();
    const farm::ListCounters counts = progress.counters();
    switch (output) {
        case Output::Json:
            std::cout << DeviceListJson(snap, counts);
            break;
        case Output::Csv:
            std::cout << DeviceListCsv(snap, AllColumns(), lang);
            std::fprintf(stderr, "%s\n", CountsLine(counts, lang).c_str());
            break;
        case Output::Table:
        case Output::Tsv:
            std::cout << DeviceListTable(snap, counts, AllColumns(), lang, StdoutLayout(output == Output::Tsv));
            break;
    }
    std::cout.flush();
    return 0;
}

}  // namespace rigvane_cli
