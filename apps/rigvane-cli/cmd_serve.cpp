// rigvane-cli serve --listen ADDR:PORT [--interval S] [--specified] [RANGE...]: the Prometheus
// exporter of one site. A thread sweeps the ranges every interval (the fast sweep, or with
// --specified the scan a thread per address); HTTP requests get the exposition of the
// last completed sweep. SIGINT or SIGTERM ends it: the sweep under way is aborted (its
// exchanges end within their time-outs), the server closes, and the exit code is 0.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "apps/rigvane-cli/cli_session.h"
#include "apps/rigvane-cli/commands.h"
#include "apps/rigvane-cli/metrics_http.h"
#include "apps/rigvane-cli/scan_range_args.h"
#include "common/cli_args.h"
#include "common/listen_address.h"
#include "common/log_sink.h"
#include "farm/app/metrics_sweeper.h"
#include "farm/app/session_sweep.h"
#include "farm/core/classify.h"
#include "farm/core/scan_ranges.h"
#include "frontend/stop_signals.h"
#include "frontend/stream_prompter.h"

namespace rigvane_cli {
namespace {

constexpr const char* kName = "rigvane-cli serve";
constexpr int kExitFailed = 1;
constexpr long long kDefaultIntervalSeconds = 60;
constexpr long long kMaxIntervalSeconds = 86400;

const char* const kUsage =
    "usage: rigvane-cli [common options] serve --listen ADDR:PORT [--interval S] [--specified] [RANGE...] [--debug]\n"
    "  --listen    where /metrics is served: IPv4:PORT, [IPv6]:PORT or :PORT (every IPv4 address);\n"
    "              port 0 takes a free port, printed on standard error\n"
    "  --interval  seconds from the start of one sweep to the next (default 60)\n"
    "  --specified sweep with the scan a thread per address instead of the fast sweep\n"
    "  RANGE       a.b.c.x-y; without one, the checked ranges of the config\n"
    "  --debug     the debug log lines on standard error\n";

// Set by a signal or by the server's end; the main thread waits for it.
// How long a stop waits for the sweep under way before the process ends without it.
constexpr std::chrono::milliseconds kStopGrace{700};

class StopEvent {
public:
    void Set() {
        {
            std::lock_guard lock(mutex_);
            set_ = true;
        }
        cv_.notify_all();
    }
    void Wait() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return set_; });
    }
    // Waits a little for another Set (or a spurious wake); used while the server winds down.
    void Pause() {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, std::chrono::milliseconds(20));
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool set_ = false;
};

}  // namespace

int CmdServe(const common::CliCommon& common, const Args& args) {
    std::optional<common::ListenAddress> listen;
    long long interval = kDefaultIntervalSeconds;
    std::vector<std::string> rangeTexts;
    bool debug = false;
    bool specified = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--listen" || a == "--interval") {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "%s: %s needs a value\n%s", kName, a.c_str(), kUsage);
                return common::kExitUsage;
            }
            const std::string& value = args[++i];
            if (a == "--listen") {
                listen = common::ParseListenAddress(value);
                if (!listen) {
                    std::fprintf(stderr, "%s: --listen takes IPv4:PORT, [IPv6]:PORT or :PORT, not %s\n", kName,
                                 value.c_str());
                    return common::kExitUsage;
                }
            } else {
                std::string error;
                if (!common::ParseIntArgument(value, 1, kMaxIntervalSeconds, "--interval", interval, error)) {
                    std::fprintf(stderr, "%s: %s\n", kName, error.c_str());
                    return common::kExitUsage;
                }
            }
        } else if (a == "--debug") {
            debug = true;
        } else if (a == "--specified") {
            specified = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "%s: unknown option %s\n%s", kName, a.c_str(), kUsage);
            return common::kExitUsage;
        } else {
            rangeTexts.push_back(a);
        }
    }
    if (!listen) {
        std::fprintf(stderr, "%s: --listen ADDR:PORT is needed\n%s", kName, kUsage);
        return common::kExitUsage;
    }

    common::StreamLogSink log(stderr, debug ? stderr : nullptr);
    frontend::StreamPrompter prompter(frontend::StreamPrompter::Answer::No, kName);  // nobody is there to answer
    CliSession cli(common, log, prompter, History::Record);
    const common::Lang lang = cli.config().Language();

    // Ranges named on the command line keep the remarks the config gives them.
    std::vector<farm::ScanRange> ranges;
    if (!ScanRangeArgs(kName, rangeTexts, lang, cli->ranges().rows(), ranges)) return common::kExitUsage;
    if (rangeTexts.empty()) {
        for (const farm::ScanRange& r : cli->ranges().rows()) {
            if (r.checked) ranges.push_back(r);
        }
    }
    if (ranges.empty()) {
        std::fprintf(stderr, "%s: no range to sweep: name one or check one in the config\n", kName);
        return common::kExitUsage;
    }
    cli->SetModelFilter(farm::kModelFilterAll);
    cli->SetScanMode(specified ? farm::ScanMode::Specified : farm::ScanMode::Fast);

    // The sweeper and the server are made before the signals are taken, but their threads
    // start after, so that every thread has the signals blocked.
    std::atomic<bool> stopSweeps{false};
    farm_app::SweeperOptions options;
    options.interval = std::chrono::seconds(interval);
    options.ranges = ranges;
    options.settings = farm::ClassifySettingsOf(cli.config());
    options.highTemperature = cli.config().Get(farm::IntSetting::HighTemp);
    farm_app::MetricsSweeper sweeper(
        [&cli, &ranges, &stopSweeps] { return farm_app::SweepFarm(cli.session(), ranges, stopSweeps); }, options);
    MetricsHttpServer http([&sweeper] { return sweeper.Exposition(); });

    const int port = http.Bind(*listen);
    if (port < 0) {
        std::fprintf(stderr, "%s: cannot listen on %s\n", kName, common::ListenAddressText(*listen).c_str());
        return kExitFailed;
    }
    common::ListenAddress bound = *listen;
    bound.port = port;

    StopEvent stopEvent;
    int signal = 0;
    {
        frontend::StopSignals stop([&](int) {
            sweeper.RequestStop();
            stopSweeps.store(true);
            cli.session().AbortScan();
            stopEvent.Set();
        });
        if (!sweeper.Start()) {
            std::fprintf(stderr, "%s: the sweep thread could not be started\n", kName);
            return kExitFailed;
        }
        std::atomic<bool> serveEnded{false};
        bool served = true;
        std::thread serving([&] {
            served = http.Serve();
            serveEnded.store(true);
            stopEvent.Set();
        });
        std::fprintf(stderr, "%s: listening on http://%s/metrics\n", kName, common::ListenAddressText(bound).c_str());
        std::fflush(stderr);

        stopEvent.Wait();
        stopSweeps.store(true);
        cli.session().AbortScan();
        // The server may not have begun to listen when the stop came: ask until it has ended.
        while (!serveEnded.load()) {
            http.Stop();
            stopEvent.Pause();
        }
        serving.join();
        // The sweep under way is aborted; exchanges still waiting on silent boards get a short
        // grace, never their whole time-outs.
        std::atomic<bool> sweepsEnded{false};
        std::thread ending([&] {
            sweeper.Stop();
            sweepsEnded.store(true);
            stopEvent.Set();
        });
        const auto graceEnd = std::chrono::steady_clock::now() + kStopGrace;
        while (!sweepsEnded.load() && std::chrono::steady_clock::now() < graceEnd) stopEvent.Pause();
        signal = stop.received();
        if (!sweepsEnded.load()) {
            std::fprintf(stderr, "%s: stopped by signal %d\n", kName, signal);
            std::fflush(stderr);
            std::_Exit(0);
        }
        ending.join();
        if (!served && signal == 0) {
            std::fprintf(stderr, "%s: the server stopped listening on %s\n", kName,
                         common::ListenAddressText(bound).c_str());
            return kExitFailed;
        }
    }
    std::fprintf(stderr, "%s: stopped by signal %d\n", kName, signal);
    return 0;
}

}  // namespace rigvane_cli
