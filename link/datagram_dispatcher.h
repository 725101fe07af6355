#pragma once
// The dispatcher thread: takes one datagram at a time from the packet queue into its own
// work area and routes it by type. What each program does with a record or a report is its
// `DatagramRoutes`.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

#include "common/clock.h"
#include "link/datagram_queue.h"
#include "link/datagram_state.h"
#include "link/dev_package.h"

namespace devlink {

// Called on the dispatcher thread, one datagram at a time. `length` is the number of bytes
// the datagram kept in the queue.
class DatagramRoutes {
public:
    virtual ~DatagramRoutes() = default;
    // A search reply (type 1), or an address-setting reply with setResult 0 (type 3).
    virtual void OnRecord(uint32_t type, const DevRecord& record, std::size_t length) = 0;
    // An address-setting reply with setResult above 0 for the board of the last request.
    virtual void OnSettingRefused(const DevRecord& record) = 0;
    // A report (type 6), with the local time it was taken from the queue,
    // "%04d-%02d-%02d %02d:%02d:%02d".
    virtual void OnReport(const DevReport& report, const std::string& timeText, std::size_t length) = 0;
};

class DatagramDispatcher {
public:
    DatagramDispatcher(PacketQueue& queue, std::atomic<bool>& run, const DatagramTargets& targets,
                       DatagramRoutes& routes, const common::Clock& clock);
    ~DatagramDispatcher();
    DatagramDispatcher(const DatagramDispatcher&) = delete;
    DatagramDispatcher& operator=(const DatagramDispatcher&) = delete;

    // Starts the thread; it runs while the run flag is set. False when it cannot start.
    bool Start();
    // Waits for the thread to end (the run flag must be cleared first).
    void Join();

    // One step of the thread's loop: take the oldest datagram (waiting up to `wait`) and route
    // it. False when none came. For tests and benchmarks that drive the dispatcher themselves.
    bool DispatchOne(std::chrono::milliseconds wait);

    uint64_t dispatched() const { return dispatched_.load(std::memory_order_relaxed); }

private:
    void Route(std::size_t length, uint32_t sender);

    PacketQueue& queue_;
    std::atomic<bool>& run_;
    const DatagramTargets& targets_;
    DatagramRoutes& routes_;
    const common::Clock& clock_;
    std::unique_ptr<uint8_t[]> work_;  // one queue buffer, zeroed before each take
    DevRecord record_;                 // reused so that routing allocates as little as it can
    DevReport report_;
    std::string timeText_;
    std::thread thread_;
    std::atomic<uint64_t> dispatched_{0};
};

// The upgrade result rule, the same in both programs: a report for `last target` ends the
// single-target wait and names the device by `last target address`; any other report names it
// by its own target text and leaves the wait alone.
struct UpgradeOutcome {
    std::string device;
    bool success = false;
    bool singleTarget = false;  // signal the report event
};
UpgradeOutcome ResolveUpgradeReport(const DevReport& report, const DatagramTargets& targets);

// The dispatcher's time text of a report.
std::string ReportTimeText(const std::tm& t);

}  // namespace devlink
