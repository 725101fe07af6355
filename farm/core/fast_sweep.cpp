#include "farm/core/fast_sweep.h"

#include <dirent.h>
#include <sys/epoll.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "common/unique_fd.h"
#include "farm/core/sweep_probe.h"

namespace farm {

namespace {

// Descriptors left to the rest of the program (log files, the window, the datagram station).
constexpr long kSpareDescriptors = 32;
// A probe holds at most this many sockets at once (the miner API and the command service).
constexpr int kSocketsPerProbe = 2;
constexpr int kEventsPerWait = 256;
// Waits are cut this short so that a stop is seen while every address is slow.
constexpr int kLongestWaitMs = 200;

long OpenDescriptors() {
    long count = 0;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc/self/fd"), &::closedir);
    if (dir) {
        while (const dirent* entry = ::readdir(dir.get())) count += entry->d_name[0] != '.';
    }
    return count;
}

// The exchanges under way, their descriptors on one epoll set and their deadlines in order.
class SweepLoop : public SweepExchanges {
public:
    SweepLoop() : epoll_(::epoll_create1(EPOLL_CLOEXEC)), now_(SweepClock::now()) {}

    bool ok() const { return static_cast<bool>(epoll_); }
    int open() const { return static_cast<int>(entries_.size()); }
    bool idle() const { return entries_.empty() && ready_.empty(); }

    uint64_t Start(SweepRequest request, SweepProbe& owner, SweepRole role) override {
        const uint64_t id = nextId_++;
        // Thousands start in one go: each deadline counts from its own start.
        now_ = SweepClock::now();
        Entry& e = entries_[id];
        e.exchange = std::make_unique<SweepExchange>(std::move(request), now_);
        e.probe = &owner;
        e.role = role;
        if (!e.exchange->done()) {
            epoll_event ev{};
            ev.events = e.exchange->events();
            ev.data.u64 = id;
            if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, e.exchange->fd(), &ev) == 0) {
                e.events = ev.events;
            } else {
                // Not watchable: it ends at its deadline like an address that never answered.
                e.events = ~0u;
            }
        }
        Sync(id, e);
        return id;
    }

    void Release(uint64_t id) override {
        auto it = entries_.find(id);
        if (it == entries_.end()) return;
        it->second.exchange->Release(now_);
        Sync(id, it->second);
    }

    void Close(uint64_t id) override {
        auto it = entries_.find(id);
        if (it == entries_.end()) return;
        DropDeadline(id, it->second);
        entries_.erase(it);
    }

    SweepClock::time_point now() const override { return now_; }

    // Hands every ended exchange to its probe; returns the probes that have finished.
    template <typename Finished>
    void ReportEnded(Finished&& finished) {
        while (!ready_.empty()) {
            const uint64_t id = ready_.back();
            ready_.pop_back();
            auto it = entries_.find(id);
            if (it == entries_.end()) continue;
            std::unique_ptr<SweepExchange> exchange = std::move(it->second.exchange);
            SweepProbe* probe = it->second.probe;
            const SweepRole role = it->second.role;
            entries_.erase(it);
            probe->OnDone(*this, role, *exchange);
            if (probe->finished()) finished(probe);
        }
    }

    // One wait for events, then the deadlines that have passed.
    void Wait() {
        int timeoutMs = kLongestWaitMs;
        if (!deadlines_.empty()) {
            const auto left = deadlines_.begin()->first - SweepClock::now();
            const long long ms = (std::chrono::duration_cast<std::chrono::microseconds>(left).count() + 999) / 1000;
            timeoutMs = static_cast<int>(std::clamp<long long>(ms, 0, kLongestWaitMs));
        }
        std::array<epoll_event, kEventsPerWait> events;
        const int n = ::epoll_wait(epoll_.get(), events.data(), kEventsPerWait, timeoutMs);
        now_ = SweepClock::now();
        for (int i = 0; i < n; ++i) {
            const uint64_t id = events[static_cast<std::size_t>(i)].data.u64;
            auto it = entries_.find(id);
            if (it == entries_.end() || it->second.exchange->done()) continue;
            it->second.exchange->OnReady(events[static_cast<std::size_t>(i)].events, now_);
            Sync(id, it->second);
        }
        while (!deadlines_.empty() && deadlines_.begin()->first <= now_) {
            const uint64_t id = deadlines_.begin()->second;
            auto it = entries_.find(id);
            if (it == entries_.end()) {
                deadlines_.erase(deadlines_.begin());
                continue;
            }
            DropDeadline(id, it->second);
            it->second.exchange->OnDeadline(now_);
            Sync(id, it->second);
        }
    }

private:
    struct Entry {
        std::unique_ptr<SweepExchange> exchange;
        SweepProbe* probe = nullptr;
        SweepRole role = SweepRole::Api;
        uint32_t events = 0;
        std::optional<SweepClock::time_point> deadline;  // as filed in deadlines_
    };

    void DropDeadline(uint64_t id, Entry& e) {
        if (e.deadline) deadlines_.erase({*e.deadline, id});
        e.deadline.reset();
    }

    // Brings the epoll set and the deadlines in line with what the exchange waits for now.
    void Sync(uint64_t id, Entry& e) {
        SweepExchange& x = *e.exchange;
        if (x.done()) {
            // Its descriptor is closed, which takes it off the epoll set.
            DropDeadline(id, e);
            ready_.push_back(id);
            return;
        }
        const uint32_t want = x.events();
        if (e.events != want && e.events != ~0u) {
            epoll_event ev{};
            ev.events = want;
            ev.data.u64 = id;
            ::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, x.fd(), &ev);
            e.events = want;
        }
        const SweepClock::time_point due = x.deadline();
        if (!e.deadline || *e.deadline != due) {
            DropDeadline(id, e);
            if (due != SweepClock::time_point::max()) {
                deadlines_.insert({due, id});
                e.deadline = due;
            }
        }
    }

    common::UniqueFd epoll_;
    SweepClock::time_point now_;
    uint64_t nextId_ = 1;
    std::unordered_map<uint64_t, Entry> entries_;
    std::set<std::pair<SweepClock::time_point, uint64_t>> deadlines_;
    std::vector<uint64_t> ready_;
};

}  // namespace

long RaiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY) return 1L << 20;
    return static_cast<long>(limit.rlim_cur);
}

int SweepSocketCap(int wanted, long softLimit) {
    const long room = softLimit - OpenDescriptors() - kSpareDescriptors;
    return static_cast<int>(std::max<long>(kSocketsPerProbe, std::min<long>(wanted, room)));
}

FastSweep::FastSweep(StatusCollection& status, const ConfigStore& config, common::LogSink& log,
                     FastSweepOptions options)
    : status_(status), config_(config), log_(log), options_(options) {}

namespace {

std::string Slash24Of(const std::string& ip) { return ip.substr(0, ip.rfind('.')); }

// One reading of `targets` on the loop, each finished probe handed to `onFinished`; returns the
// number of addresses begun.
template <typename Finished>
int RunPass(StatusCollection& status, SweepLoop& loop, const SweepProbeSettings& settings,
            const std::vector<SweepTarget>& targets, const std::atomic<bool>& keepGoing, FastSweepFigures& figures,
            Finished&& onFinished) {
    std::unordered_map<SweepProbe*, std::unique_ptr<SweepProbe>> probes;
    std::size_t next = 0;
    auto finished = [&](SweepProbe* probe) {
        auto it = probes.find(probe);
        std::unique_ptr<SweepProbe> owned = std::move(it->second);
        probes.erase(it);
        onFinished(std::move(owned));
    };
    for (;;) {
        while (next < targets.size() && keepGoing.load() && loop.open() + kSocketsPerProbe <= figures.socketCap) {
            auto probe = std::make_unique<SweepProbe>(status, settings, targets[next].ip, targets[next].withArp);
            SweepProbe* p = probe.get();
            probes.emplace(p, std::move(probe));
            ++next;
            p->Begin(loop);
            figures.peakSockets = std::max(figures.peakSockets, loop.open());
        }
        loop.ReportEnded(finished);
        figures.peakSockets = std::max(figures.peakSockets, loop.open());
        const bool moreToStart = next < targets.size() && keepGoing.load();
        if (probes.empty() && !moreToStart) break;
        if (!loop.idle()) {
            loop.Wait();
        } else if (!probes.empty()) {
            // Every probe waits on an exchange of its own, so this does not happen; should it
            // ever, the pass ends rather than wait for nothing.
            for (auto& [raw, owned] : probes) onFinished(std::move(owned));
            probes.clear();
        }
    }
    return static_cast<int>(next);
}

}  // namespace

FastSweepFigures FastSweep::Run(const std::vector<SweepTarget>& targets, const std::atomic<bool>& keepGoing,
                                const std::function<void()>& targetDone, SweepAnswered& answered) {
    FastSweepFigures figures;
    figures.socketCap = SweepSocketCap(options_.maxSockets, RaiseDescriptorLimit());
    SweepLoop loop;
    if (!loop.ok()) {
        log_.Append(common::LogPane::Debug, "epoll_create1 failed: the fast sweep read nothing\r\n", true);
        return figures;
    }

    SweepProbeSettings settings;
    const common::NetPorts ports = config_.Ports();
    settings.apiPort = ports.api;
    settings.svcPort = ports.svc;
    settings.connectTimeout = config_.ConnectTimeout();
    settings.readDeadline = status_.replyDeadline();
    settings.report = devlink::LinkReport{&log_, nullptr};

    SweepAnswered answeredNow;
    std::unordered_set<std::string> liveSlash24s;
    // Probes that met silence wait with their rows until it is known whether to read them again.
    std::unordered_map<std::string, std::unique_ptr<SweepProbe>> unanswered;
    auto keep = [&](std::unique_ptr<SweepProbe> probe) {
        if (probe->listed()) answeredNow.insert(probe->ip());
        // A board that answered in full shows its /24 is alive; one that met silence itself
        // shows nothing.
        if (probe->listed() && !probe->troubled()) liveSlash24s.insert(Slash24Of(probe->ip()));
        // A reply cut by a lost segment's late resend reads as no status at all, so any
        // address that gave no row is as doubtful as one that met silence.
        if (probe->troubled() || !probe->listed()) {
            const std::string ip = probe->ip();
            // An address given twice: its earlier reading is listed as it was.
            if (auto earlier = unanswered.find(ip); earlier != unanswered.end()) earlier->second->List();
            unanswered[ip] = std::move(probe);
        } else {
            probe->List();
        }
        if (targetDone) targetDone();
    };
    figures.started = RunPass(status_, loop, settings, targets, keepGoing, figures, keep);

    std::vector<SweepTarget> again;
    for (const auto& [ip, probe] : unanswered) {
        if (answered.count(ip) != 0 || liveSlash24s.count(Slash24Of(ip)) != 0) again.push_back({ip, probe->withArp()});
    }
    figures.reprobed = static_cast<int>(again.size());
    auto settle = [&](std::unique_ptr<SweepProbe> second) {
        auto first = unanswered.find(second->ip());
        if (second->listed()) {
            if (!second->troubled()) ++figures.recovered;
            answeredNow.insert(second->ip());
            second->List();
        } else {
            first->second->List();
        }
        unanswered.erase(first);
    };
    if (!again.empty() && keepGoing.load()) RunPass(status_, loop, settings, again, keepGoing, figures, settle);
    // Not read again (no reason to, or the sweep was stopped): the first reading stands.
    for (auto& [ip, probe] : unanswered) probe->List();

    if (keepGoing.load()) {
        answered = std::move(answeredNow);
    } else {
        answered.insert(answeredNow.begin(), answeredNow.end());
    }
    return figures;
}

}  // namespace farm
