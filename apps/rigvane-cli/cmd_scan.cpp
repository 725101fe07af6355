// rigvane-cli scan [RANGE...] [--filter MODEL] [--fast] [--json|--csv|--tsv] [--debug]: the farm scan from the
// command line. Progress and the operation log go to standard error, the list to standard
// output. SIGINT, SIGTERM or SIGHUP stops the scan within a second: no further device is asked,
// the exchanges under way get a short grace, and the list found so far is printed; the exit
// code is then 128 + the signal's number.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "apps/rigvane-cli/cli_session.h"
#include "apps/rigvane-cli/commands.h"
#include "apps/rigvane-cli/device_list_output.h"
#include "apps/rigvane-cli/scan_range_args.h"
#include "common/log_sink.h"
#include "farm/core/config_store.h"
#include "farm/core/device_table.h"
#include "farm/core/scan_engine.h"
#include "farm/core/scan_ranges.h"
#include "farm/core/status_query.h"
#include "farm/ops/switch_locator.h"
#include "frontend/stop_signals.h"
#include "frontend/stream_prompter.h"

namespace rigvane_cli {
namespace {

constexpr const char* kName = "rigvane-cli scan";
constexpr int kExitNotScanned = 1;
constexpr int kExitUsage = 2;
// How long a stop waits for the exchanges under way before the list is printed without them.
constexpr std::chrono::milliseconds kStopGrace{700};

const char* const kUsage =
    "usage: rigvane-cli [common options] scan [RANGE...] [--filter MODEL] [--fast] [--json|--csv|--tsv] [--debug]\n"
    "  RANGE       a.b.c.x-y (host numbers 0..255); without one, the checked ranges of the config\n"
    "  --filter    the model filter (default ALL)\n"
    "  --fast      every range at once on one event loop (also FASTSWEEP=1 in [COMMON] of the config)\n"
    "  --json      {\"rows\":[{\"cells\":[...],\"bg\":{...}}],\"counts\":{...}}\n"
    "  --csv       CSV with a Background column; the counts go to standard error\n"
    "  --tsv       the table tab-separated even on a terminal (as it always is when piped)\n"
    "  --debug     the debug log lines on standard error\n";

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

}  // namespace

int CmdScan(const common::CliCommon& common, const Args& args) {
    ListFormat output = ListFormat::Table;
    std::vector<std::string> rangeTexts;
    std::string filter = farm::kModelFilterAll;
    bool debug = false;
    bool fast = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--json" || a == "--csv" || a == "--tsv") {
            output = a == "--json" ? ListFormat::Json : a == "--csv" ? ListFormat::Csv : ListFormat::Tsv;
        } else if (a == "--filter") {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "%s: --filter needs a model name\n%s", kName, kUsage);
                return kExitUsage;
            }
            filter = args[++i];
        } else if (a == "--debug") {
            debug = true;
        } else if (a == "--fast") {
            fast = true;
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
    frontend::StreamPrompter prompter(frontend::StreamPrompter::Answer::No, kName);  // nobody is there to answer
    ProgressPrinter progress;
    CliSession cli(common, log, prompter, progress, History::Record);
    const common::Lang lang = cli.config().Language();

    std::vector<farm::ScanRange> ranges;
    if (!ScanRangeArgs(kName, rangeTexts, lang, {}, ranges)) return kExitUsage;
    if (rangeTexts.empty()) ranges = cli->ranges().rows();

    cli->SetModelFilter(filter);
    if (fast) cli->SetScanMode(farm::ScanMode::Fast);
    if (cli->localAddress().empty()) std::fprintf(stderr, "%s: no default route; probing without ARP\n", kName);
    // With a read community set, the switches are walked first so that unnamed miners show
    // their port's position, as in the window.
    const farm_ops::SnmpOptions snmp = farm_ops::SnmpOptionsFrom(cli.config().profile());
    if (!snmp.community.empty()) farm_ops::WalkSwitches(cli->locator().ports(), snmp, log);

    int signal = 0;
    bool late = false;  // the exchanges under way outlived the grace after a stop
    // Outside the block: a waiter left behind after a stop still uses them.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::optional<std::chrono::steady_clock::time_point> stoppedAt;
    std::thread waiter;
    {
        // A signal stops the scan: no further device is asked, and what was read by then is
        // still listed. Exchanges under way are given a short grace; a stop never waits out
        // their time-outs.
        frontend::StopSignals stop([&](int) {
            if (cli.session().AbortScan()) {
                std::fprintf(stderr, "%s: stopping\n", kName);
            }
            std::lock_guard lock(m);
            if (!stoppedAt) stoppedAt = std::chrono::steady_clock::now();
            cv.notify_all();
        });
        if (cli->Scan(ranges) != farm::ScanToggle::Started) return kExitNotScanned;
        waiter = std::thread([&] {
            cli->WaitScan();
            std::lock_guard lock(m);
            done = true;
            cv.notify_all();
        });
        std::unique_lock lock(m);
        for (;;) {
            if (done) break;
            if (stoppedAt && std::chrono::steady_clock::now() >= *stoppedAt + kStopGrace) {
                late = true;
                break;
            }
            if (stoppedAt) {
                cv.wait_until(lock, *stoppedAt + kStopGrace);
            } else {
                cv.wait(lock);
            }
        }
        lock.unlock();
        if (!late) waiter.join();
        signal = stop.received();
    }

    const farm::DeviceTableSnapshot snap = cli->table().Snapshot();
    const farm::ListCounters counts = progress.counters();
    PrintDeviceList(snap, counts, output, lang);
    if (signal != 0) {
        std::fprintf(stderr, "%s: stopped by signal %d before the scan was complete\n", kName, signal);
        if (late) {
            // The probes still waiting on silent addresses would hold the exit for their
            // time-outs; what they could add is no longer wanted.
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(frontend::SignalExitCode(signal));
        }
        return frontend::SignalExitCode(signal);
    }
    return 0;
}

}  // namespace rigvane_cli
