#pragma once
// The station's blink: a thread with a UDP socket of its own that keeps sending
// PKT_NetLedFlicker to the listed boards (every row, or the rows selected at each pass) until
// it is stopped.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "common/log_sink.h"
#include "common/prompter.h"
#include "station/core/device_list.h"

namespace station {

class BlinkThread {
public:
    // The rows selected now, in list order; read before every pass.
    using Selection = std::function<std::vector<std::size_t>()>;

    BlinkThread(StationDeviceList& list, uint16_t boardPort, common::StationLogSink& log, common::Prompter* prompter);
    ~BlinkThread();
    BlinkThread(const BlinkThread&) = delete;
    BlinkThread& operator=(const BlinkThread&) = delete;

    // False when a blink already runs or the thread cannot be started. The log line says
    // whether every row or the selected ones blink, by the selection at the start.
    bool Start(Selection selection);
    // Clears the flag and waits for the thread: no blink leaves after this returns.
    void Stop();
    bool running() const { return running_.load(); }
    // Blinks sent since the start (tests).
    int sent() const { return sent_.load(); }

private:
    void Run(Selection selection);
    // Sleeps unless stopped meanwhile; false when stopped.
    bool Pause(std::chrono::milliseconds time);

    StationDeviceList& list_;
    uint16_t boardPort_;
    common::StationLogSink& log_;
    common::Prompter* prompter_;
    std::atomic<bool> running_{false};
    std::atomic<int> sent_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;  // guarded by mutex_
    std::thread thread_;
};

}  // namespace station
