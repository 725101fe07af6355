#pragma once
// The exporter's sweep loop: on a thread of its own it sweeps the farm every interval and
// renders the exposition of each completed sweep. Readers take the last rendered text, a
// shared immutable string, so a request never waits for a sweep and a sweep never waits for
// a request.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "farm/app/metrics_exposition.h"
#include "farm/core/device_row.h"

namespace farm_app {

struct SweepOutcome {
    bool completed = false;  // false: the sweep could not start or was cut short
    std::vector<farm::DeviceRow> rows;
    int reprobed = 0;   // addresses read a second time after an unanswered exchange
    int recovered = 0;  // ... answered in full the second time
};

// One sweep of the farm, blocking until it has ended.
using SweepFunction = std::function<SweepOutcome()>;

struct SweeperOptions {
    std::chrono::milliseconds interval{30000};  // from the start of one sweep to the next
    std::vector<farm::ScanRange> ranges;        // for the range labels and counts
    farm::ClassifySettings settings;
    int highTemperature = 80;
};

class MetricsSweeper {
public:
    MetricsSweeper(SweepFunction sweep, SweeperOptions options);
    // Stops and joins; the caller makes a sweep under way end first (see Stop).
    ~MetricsSweeper();
    MetricsSweeper(const MetricsSweeper&) = delete;
    MetricsSweeper& operator=(const MetricsSweeper&) = delete;

    // False when the thread could not be started.
    bool Start();
    // No further sweep starts, and the sweep under way is not published; returns at once.
    void RequestStop();
    // RequestStop, then joins the thread once the sweep under way has returned (the caller
    // aborts it, e.g. through the session). Idempotent.
    void Stop();

    // The exposition of the last completed sweep (the exporter's own figures before the first).
    std::shared_ptr<const std::string> Exposition() const;
    // Sweeps finished, completed or not.
    std::uint64_t finished() const { return finished_.load(); }

private:
    void Run();
    void Publish();

    const SweepFunction sweep_;
    MetricsInput input_;  // the sweep thread's own
    const std::chrono::milliseconds interval_;

    mutable std::mutex publishedMutex_;  // guards published_
    std::shared_ptr<const std::string> published_;

    std::mutex stopMutex_;  // guards stop_ for the wait between sweeps
    std::condition_variable stopCv_;
    bool stop_ = false;
    std::atomic<std::uint64_t> finished_{0};
    std::thread thread_;
};

}  // namespace farm_app
