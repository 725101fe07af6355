/*
 * Runs sweeps on its own thread and republishes the exposition after each one: Run calls the sweep
 * function, folds a completed outcome into input_ or counts an error, renders the text and swaps
 * it in under publishedMutex_. input_ is written by the constructor and afterwards only by the
 * worker thread, while readers get the shared, immutable text through Exposition. Stop sets stop_
 * under stopMutex_, wakes the wait and joins the thread.
 */
#include "farm/app/metrics_sweeper.h"

#include <system_error>

#include "farm/app/process_figures.h"

namespace farm_app {

MetricsSweeper::MetricsSweeper(SweepFunction sweep, SweeperOptions options)
    : sweep_(std::move(sweep)), interval_(options.interval) {
    input_.ranges = std::move(options.ranges);
    input_.settings = options.settings;
    input_.highTemperature = options.highTemperature;
    input_.sweep.intervalSeconds = std::chrono::duration<double>(interval_).count();
    // Publishing once here gives Exposition text, with headers and no miners, before Start or the
    // first sweep.
    Publish();
}

MetricsSweeper::~MetricsSweeper() { Stop(); }

bool MetricsSweeper::Start() {
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void MetricsSweeper::RequestStop() {
    {
        std::lock_guard lock(stopMutex_);
        stop_ = true;
    }
    stopCv_.notify_all();
}

void MetricsSweeper::Stop() {
    RequestStop();
    if (thread_.joinable()) thread_.join();
}

std::shared_ptr<const std::string> MetricsSweeper::Exposition() const {
    std::lock_guard lock(publishedMutex_);
    return published_;
}

void MetricsSweeper::Publish() {
    auto text = std::make_shared<const std::string>(RenderExposition(input_));
    std::lock_guard lock(publishedMutex_);
    published_ = std::move(text);
}

void MetricsSweeper::Run() {
    for (;;) {
        {
            std::lock_guard lock(stopMutex_);
            if (stop_) return;
        }
        const auto start = std::chrono::steady_clock::now();
        const double cpuAtStart = ProcessCpuSeconds();
        SweepOutcome outcome = sweep_();
        const auto end = std::chrono::steady_clock::now();
        const double cpu = ProcessCpuSeconds() - cpuAtStart;
        {
            std::lock_guard lock(stopMutex_);
            // A sweep cut short by the stop is not published: it lists only part of the farm.
            if (stop_) return;
        }
        if (outcome.completed) {
            input_.swept = true;
            input_.rows = std::move(outcome.rows);
            ++input_.sweep.sweeps;
            input_.sweep.lastDurationSeconds = std::chrono::duration<double>(end - start).count();
            input_.sweep.lastCompletionUnixSeconds =
                std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
            input_.sweep.devicesFound = static_cast<int>(input_.rows.size());
            input_.sweep.reprobes += static_cast<std::uint64_t>(outcome.reprobed);
            input_.sweep.recoveries += static_cast<std::uint64_t>(outcome.recovered);
            input_.sweep.lastCpuSeconds = cpu;
            input_.sweep.residentBytes = ResidentBytes();
        } else {
            ++input_.sweep.errors;
        }
        Publish();
        finished_.fetch_add(1);

        std::unique_lock lock(stopMutex_);
        // The wait ends at start plus interval, so the interval runs from one sweep's start to the
        // next and a sweep longer than the interval is followed at once; RequestStop ends the wait
        // early.
        stopCv_.wait_until(lock, start + interval_, [this] { return stop_; });
        if (stop_) return;
    }
}

}  // namespace farm_app
