// The station's monitor, address setting and upgrade from the command line: monitor, set-ip,
// upgrade. Each prints the lines the window's log pane would show on standard output.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "apps/scoutrel-cli/cli_station.h"
#include "apps/scoutrel-cli/commands.h"
#include "common/c_number.h"
#include "common/safe_text.h"
#include "frontend/stop_signals.h"

namespace scoutrel_cli {

namespace {

using namespace std::chrono_literals;

// Boards answer a search at once; the time-out is how long the station keeps listening.
constexpr int kDefaultListenMs = 2000;
// After an upgrade run, how long boards that have not reported yet may still take: the
// package server's own limit for a transfer without progress.
constexpr std::chrono::seconds kLateReportWait{180};

// What the flows wait for: a signal, the end of a run, a reply; and the alerts to print.
class FlowWaiter : public station::StationObserver {
public:
    // Alerts share standard output with the station's lines.
    explicit FlowWaiter(StreamStationLog* log = nullptr) : log_(log) {}
    void MonitorAlert(const std::string& address) override {
        const std::string line = "alert " + common::TerminalText(address);
        std::lock_guard lock(mutex_);
        if (log_) {
            log_->WriteOwnLine(line);
        } else {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        }
    }
    void UpgradeEnded(station::UpgradeKind) override { Wake(); }
    void MonitorEnded() override { Wake(); }
    void StateChanged() override { Wake(); }
    void RowUpdated(std::size_t, bool, bool) override { Wake(); }
    // After the row's lines are logged: a result printed once its board is listed here follows
    // them, whatever else woke the wait first.
    void BoardListed(const std::string& mac, bool, bool) override {
        {
            std::lock_guard lock(mutex_);
            listed_.insert(mac);
        }
        cv_.notify_all();
    }
    void SettingRefused(int32_t result, const std::string& target) override {
        {
            std::lock_guard lock(mutex_);
            refusal_ = station::SettingRefusedText(result, target);
            refused_ = true;
        }
        cv_.notify_all();
    }
    void Wake() {
        { std::lock_guard lock(mutex_); }
        cv_.notify_all();
    }
    template <typename Pred>
    bool Wait(std::chrono::milliseconds timeout, Pred done) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return done(); });
    }
    template <typename Pred>
    void Wait(Pred done) {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return done(); });
    }
    bool refused() const { return refused_; }                                      // read under Wait's lock or after it
    bool listed(const std::string& mac) const { return listed_.count(mac) != 0; }  // likewise
    std::string refusal() {
        std::lock_guard lock(mutex_);
        return refusal_;
    }

private:
    StreamStationLog* log_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool refused_ = false;
    std::string refusal_;
    std::set<std::string> listed_;
};

int ListenMs(const common::CliCommon& common) { return common.timeoutMs > 0 ? common.timeoutMs : kDefaultListenMs; }

// Searches and lists what answered within the time. With a waiter, the listening ends early
// once `stopped` holds (the waiter is woken when it may).
std::vector<station::ListRow> SearchBoards(station::StationSession& session, const common::CliCommon& common,
                                           FlowWaiter* waiter = nullptr, const std::function<bool()>& stopped = {}) {
    if (!session.Search()) {
        std::fprintf(stderr, "scoutrel-cli: the search could not be sent\n");
        return {};
    }
    if (waiter && stopped) {
        waiter->Wait(std::chrono::milliseconds(ListenMs(common)), stopped);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(ListenMs(common)));
    }
    return session.list().Rows();
}

bool TakeValue(const Args& args, std::size_t& i, std::string& out) {
    if (i + 1 >= args.size()) return false;
    out = args[++i];
    return true;
}

// The station's lines of an upgrade run to a stream. It counts the boards the run announced
// the package to (the station's line before each), and wakes the wait for late reports at
// every line, which may be one.
class UpgradeLog : public common::StationLogSink {
public:
    UpgradeLog(StreamStationLog& out, FlowWaiter& waiter) : out_(out), waiter_(waiter) {}
    void Append(std::string_view text, common::LineFormat format, bool toFile) override {
        out_.Append(text, format, toFile);
        if (text.starts_with("将会对设备") && text.ends_with("进行升级\r\n")) announced_.fetch_add(1);
        waiter_.Wake();
    }
    std::size_t announced() const { return announced_.load(); }

private:
    StreamStationLog& out_;
    FlowWaiter& waiter_;
    std::atomic<std::size_t> announced_{0};
};

}  // namespace

// monitor [--interval S]: lists the boards by a search, then watches them until SIGINT.
int CmdMonitor(const common::CliCommon& common, const Args& args) {
    double seconds = -1;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string v;
        if (args[i] == "--interval" && TakeValue(args, i, v) && common::IsRealC(v)) {
            seconds = common::ParseRealC(v);
            if (seconds >= 0 && seconds <= 86400) continue;
        }
        std::fprintf(stderr, "usage: scoutrel-cli monitor [--interval SECONDS]\n");
        return 2;
    }
    std::mutex mutex;
    std::condition_variable stopped;
    bool stop = false;
    // Before any thread starts, so that every thread leaves the signals to the watcher.
    frontend::StopSignals signals([&](int) {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        stopped.notify_all();
    });
    StreamStationLog log(stdout);
    frontend::StreamPrompter prompter(frontend::StreamPrompter::Answer::No);
    FlowWaiter waiter(&log);
    auto session = MakeSession(common, log, prompter, &waiter);
    if (!session->Start()) return 3;
    const std::size_t boards = SearchBoards(*session, common).size();
    if (boards == 0) {
        std::fprintf(stderr, "设备列表为空，请重新搜索设备！\n");
        return 1;
    }
    const int interval =
        station::MonitorInterval(seconds >= 0 ? static_cast<long long>(seconds * 1000) : session->settings().interval);
    if (!session->StartMonitor(std::chrono::milliseconds(interval))) return 3;
    std::fprintf(stderr, "monitoring %zu boards every %d ms; Ctrl+C ends\n", boards, interval);
    bool signalled;
    {
        // The monitor may also end by itself (no socket): it says so through the waiter, not
        // through this condition, so look again now and then.
        std::unique_lock lock(mutex);
        while (!stopped.wait_for(lock, 100ms, [&] { return stop || !session->monitoring(); })) {
        }
        signalled = stop;
    }
    session->StopMonitor();
    session->Shutdown();
    if (!signalled) {
        std::fprintf(stderr, "scoutrel-cli: the monitor stopped by itself (see the line before)\n");
        return 1;
    }
    return 0;
}

// set-ip MAC (--dhcp | --address A --mask M --gateway G) [--dns D] [--user NAME]
int CmdSetIp(const common::CliCommon& common, const Args& args) {
    auto usage = [] {
        std::fprintf(
            stderr,
            "usage: scoutrel-cli set-ip MAC (--dhcp | --address A --mask M --gateway G) [--dns D] [--user NAME]\n");
        return 2;
    };
    if (args.empty()) return usage();
    station::AddressSetting s;
    s.mac = args[0];
    s.dns = station::kDefaultDns;
    if (!NormalizeMac(s.mac)) return usage();
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool ok = true;
        if (a == "--dhcp") {
            s.dhcp = true;
        } else if (a == "--address") {
            ok = TakeValue(args, i, s.ip);
        } else if (a == "--mask") {
            ok = TakeValue(args, i, s.mask);
        } else if (a == "--gateway") {
            ok = TakeValue(args, i, s.gateway);
        } else if (a == "--dns") {
            ok = TakeValue(args, i, s.dns);
        } else if (a == "--user") {
            ok = TakeValue(args, i, s.userName);
        } else {
            ok = false;
        }
        if (!ok) return usage();
    }
    if (!s.dhcp && (s.ip.empty() || s.mask.empty() || s.gateway.empty())) return usage();
    if (auto refusal = station::AddressSettingRefusal(s, common.langGiven ? common.lang : common::Lang::Cn)) {
        std::fprintf(stderr, "%s\n", common::TerminalText(*refusal).c_str());
        return 2;
    }

    StreamStationLog log(stdout);
    frontend::StreamPrompter prompter(frontend::StreamPrompter::Answer::No);
    FlowWaiter waiter;
    auto session = MakeSession(common, log, prompter, &waiter);
    if (!session->Start()) return 3;
    if (!session->SetAddress(s)) {
        std::fprintf(stderr, "send dev setting package failed\n");
        return 1;
    }
    std::optional<station::ListRow> row;
    const bool answered = waiter.Wait(std::chrono::milliseconds(ListenMs(common)), [&] {
        if (waiter.refused()) return true;
        if (!waiter.listed(s.mac)) return false;
        for (const auto& r : session->list().Rows()) {
            if (r[station::kColMac] == s.mac) row = r;
        }
        return row.has_value();
    });
    if (!answered) {
        std::fprintf(stderr, "scoutrel-cli: board %s did not answer\n", s.mac.c_str());
        return 1;
    }
    if (!row) {
        std::fprintf(stderr, "%s\n", waiter.refusal().c_str());
        return 1;
    }
    std::printf("%s %s %s %s\n", (*row)[station::kColMac].c_str(), (*row)[station::kColIp].c_str(),
                (*row)[station::kColMask].c_str(), (*row)[station::kColGateway].c_str());
    return 0;
}

// upgrade FILE (MAC...|all): every board listed by a search (all) or the given ones, in list
// order. Exit 0 when every board reported success.
int CmdUpgrade(const common::CliCommon& common, const Args& args) {
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: scoutrel-cli upgrade FILE (MAC...|all)\n");
        return 2;
    }
    const bool all = args.size() == 2 && args[1] == "all";
    std::vector<std::string> macs(args.begin() + 1, args.end());
    if (!all) {
        for (std::string& m : macs) {
            if (!NormalizeMac(m)) {
                std::fprintf(stderr, "scoutrel-cli: '%s' is not a MAC (12 hex digits)\n", m.c_str());
                return 2;
            }
        }
    }
    FlowWaiter waiter;
    // A signal stops the run before its next board, as the window's stop does, and ends the
    // wait for late reports.
    std::atomic<station::StationSession*> running{nullptr};
    std::atomic<bool> stopRequested{false};
    frontend::StopSignals signals([&](int) {
        stopRequested.store(true);
        if (station::StationSession* s = running.load()) s->StopUpgrade();
        waiter.Wake();
    });
    StreamStationLog out(stdout);
    UpgradeLog log(out, waiter);
    frontend::StreamPrompter prompter(frontend::StreamPrompter::Answer::No);
    auto session = MakeSession(common, log, prompter, &waiter);
    if (!session->Start()) return 3;
    running.store(session.get());
    const std::vector<station::ListRow> rows =
        SearchBoards(*session, common, &waiter, [&] { return stopRequested.load(); });
    if (const int signal = signals.received()) {
        session->Shutdown();
        return frontend::SignalExitCode(signal);
    }
    std::vector<std::size_t> chosen;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (all || std::find(macs.begin(), macs.end(), rows[r][station::kColMac]) != macs.end()) chosen.push_back(r);
    }
    if (rows.empty()) {
        std::fprintf(stderr, "设备列表为空，请重新搜索设备！\n");
        return 1;
    }
    if (!all) {
        for (const std::string& m : macs) {
            if (std::none_of(rows.begin(), rows.end(),
                             [&](const station::ListRow& r) { return r[station::kColMac] == m; })) {
                std::fprintf(stderr, "scoutrel-cli: board %s did not answer the search\n", m.c_str());
                return 1;
            }
        }
    }
    // A signal before the first board is announced ends the run with nothing pushed; one that
    // comes while the run starts stops it before its first board.
    if (const int signal = signals.received()) {
        session->Shutdown();
        return frontend::SignalExitCode(signal);
    }
    session->SetPackage(args[0]);
    log.Append(station::PackageChosenLine(args[0], session->lang() == common::Lang::Cn), common::LineFormat::Default,
               false);
    if (!session->StartUpgrade(all ? station::UpgradeKind::All : station::UpgradeKind::Selected, chosen)) return 3;
    if (signals.received()) session->StopUpgrade();
    waiter.Wait([&] { return !session->upgradeActive(); });
    // A board whose report did not come within the run's wait may still be fetching the
    // package or installing it: the package stays served until every board has reported, a
    // signal comes, or the late-report wait runs out.
    const auto reported = [&] {
        const station::UpgradeCounts c = session->upgradeCounts();
        return static_cast<std::size_t>(c.success + c.failure);
    };
    const std::size_t announced = log.announced();
    if (!stopRequested.load() && reported() < announced) {
        std::fprintf(stderr, "scoutrel-cli: serving the package until %zu more board(s) report (at most %lld s)\n",
                     announced - reported(), static_cast<long long>(kLateReportWait.count()));
        waiter.Wait(kLateReportWait, [&] { return stopRequested.load() || reported() >= announced; });
    }
    const station::UpgradeCounts counts = session->upgradeCounts();
    running.store(nullptr);
    session->Shutdown();
    if (const int signal = signals.received()) return frontend::SignalExitCode(signal);
    return counts.failure == 0 && counts.success == static_cast<int>(chosen.size()) ? 0 : 1;
}

}  // namespace scoutrel_cli
