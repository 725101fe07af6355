#pragma once
// The device monitor: visits the boards of the list one after another, asks each miner
// program for its devices, logs the version description it reports and sounds the alert when
// a board cannot be reached or answers badly.
//
// A board that accepts and never answers would hold the monitor from every other board, so
// the receive is bounded (2000 ms) and the silence counts as that board's alert. The connect
// is the station's plain connect. A stop ends a connect or a receive under way at once.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/wake_fd.h"
#include "common/worker_set.h"
#include "station/core/station_lines.h"

namespace station {

inline constexpr std::chrono::milliseconds kMinMonitorInterval{100};
inline constexpr std::chrono::milliseconds kMonitorReceiveLimit{2000};

// The interval field's value (milliseconds, as the settings keep it) as the monitor takes it:
// never below 100 ms.
int MonitorInterval(long long fieldValue);

// One board's visit: the lines it logs (default format, not to the file) and whether the
// alert sounds. `socketFailed` ends the monitor.
struct MonitorVisit {
    StationLines lines;
    bool alert = false;
    bool socketFailed = false;
    bool stopped = false;  // the stop came during the visit: nothing is said of the board
};
// `logNow` takes the line that announces the connect before the connect is made (the other
// lines are returned). A reply is awaited up to kMonitorReceiveLimit whatever the interval:
// a short interval must not turn a slower board into an alert.
// `stopFd` (none when negative) ends the visit as soon as it is readable.
MonitorVisit VisitBoard(const std::string& address, uint16_t apiPort,
                        const std::function<void(const StationLines&)>& logNow = {}, int stopFd = -1);

// What a reply read by the monitor gives, apart from the exchange (exposed for tests and the
// fuzzer): nothing for text that is not JSON.
MonitorVisit ReadMonitorReply(const std::string& text);

struct MonitorHooks {
    // The address (column 1) of board `index`, read at every visit; nothing when the row is
    // gone.
    std::function<std::optional<std::string>(std::size_t index)> address;
    std::function<void(const StationLines&)> log;
    std::function<void(const std::string& address)> alert;
    // The monitor ended on its own (the socket could not be created).
    std::function<void()> ended;
};

class DeviceMonitor {
public:
    explicit DeviceMonitor(MonitorHooks hooks) : hooks_(std::move(hooks)) {}
    ~DeviceMonitor();
    DeviceMonitor(const DeviceMonitor&) = delete;
    DeviceMonitor& operator=(const DeviceMonitor&) = delete;

    // Starts watching `boards` boards (the list's rows now); a run still ending is waited for
    // by the new one (it ends at once: it has been stopped). False when the thread cannot
    // start, or after Join.
    bool Start(std::size_t boards, std::chrono::milliseconds interval, uint16_t apiPort);
    // Clears the flag and ends a visit under way (its connect or its receive) at once.
    void Stop();
    // Stop, and wait for every run's thread (shutdown); no run starts afterwards.
    void Join();
    bool running() const;

private:
    // What one run is told by Stop: its flag, and a descriptor its visits poll.
    struct RunState {
        std::atomic<bool> on{true};
        std::atomic<bool> ended{false};  // its thread is done with the hooks
        common::WakeFd stop;             // not open when the system gave none: visits then run to their end
        void End() {
            on.store(false);
            stop.Wake();
        }
        bool load() const { return on.load(); }
    };
    using Flag = std::shared_ptr<RunState>;
    void Run(const Flag& run, std::size_t boards, std::chrono::milliseconds interval, uint16_t apiPort);
    // Sleeps for the interval unless the flag is cleared first; false when it was.
    bool Pause(const Flag& run, std::chrono::milliseconds interval);

    MonitorHooks hooks_;
    // Each run has a flag of its own: a run still ending its visit when the next one starts
    // sees its own flag cleared, never the new run's.
    mutable std::mutex mutex_;
    Flag run_;  // guarded by mutex_: the current run's
    std::condition_variable wake_;
    common::WorkerSet threads_;  // one per run, all joined by Join
};

}  // namespace station
