/*
 * Each operation is counted in the station state under its lock before being posted to the serial
 * executor. A failed post takes the count back. Every run, even one skipped by stopping, ends with
 * Ended decrementing it. WaitDone waits for the count to reach zero.
 */
#include "station/core/operation_queue.h"

namespace station {

bool OperationQueue::Queue(std::function<void()> work) {
    const bool counted = status_.Update([this](StationState& s) {
        // Under the state's lock, so that a shutdown never misses an operation counted here.
        if (stopping_.load()) return false;
        ++s.operations;
        s.busy = true;
        return true;
    });
    if (!counted) return false;
    const bool posted = executor_.Post([this, work = std::move(work)] {
        // Work is skipped once stopping, but Ended still runs so the count reaches zero.
        if (!stopping_.load()) work();
        Ended();
    });
    if (!posted) {
        status_.Update([](StationState& s) {
            --s.operations;
            s.busy = s.operations > 0;
        });
        return false;
    }
    status_.Notify();
    return true;
}

void OperationQueue::Ended() {
    status_.Change([](StationState& s) {
        --s.operations;
        s.busy = false;
    });
}

bool OperationQueue::WaitDone(std::chrono::milliseconds timeout) {
    return status_.WaitFor(timeout, [](const StationState& s) { return s.operations == 0; });
}

}  // namespace station
