#pragma once
// The station's operations (EEPROM requests, miner-API and pool runs) on one serial executor:
// they run one after another, so the read that follows a write never resets the report event
// while the write still waits on it. Each queued operation counts in the state's operations,
// and keeps the busy animation running, until it has ended.
#include <atomic>
#include <chrono>
#include <functional>

#include "common/serial_executor.h"
#include "station/core/station_status.h"

namespace station {

class OperationQueue {
public:
    // `stopping` is the session's: once set, nothing is queued and queued work does not run.
    OperationQueue(StationStatus& status, const std::atomic<bool>& stopping) : status_(status), stopping_(stopping) {}

    // False once stopping, or when the operation thread cannot be started.
    bool Queue(std::function<void()> work);
    // Until no operation is queued or running (a write's read-back included, which the write's
    // report queues before the write ends).
    bool WaitDone(std::chrono::milliseconds timeout);
    // After the session's stop flag: the work still queued returns at once; the thread is joined.
    void Shutdown() { executor_.Shutdown(); }

private:
    void Ended();

    StationStatus& status_;
    const std::atomic<bool>& stopping_;
    common::SerialExecutor executor_;
};

}  // namespace station
