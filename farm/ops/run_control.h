#pragma once
// One worker per dialog run: the run flag the worker reads before each device, the thread
// itself, and the state the dialog's buttons follow.
//
// Stop only clears the flag; the worker finishes the device it is handling. Until it has
// ended the run is Stopping: Start and Quit stay disabled, so that a dialog is never closed
// under a worker that still writes to it and two workers never run side by side.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace farm_ops {

enum class RunState { Idle, Running, Stopping };

class RunControl {
public:
    // Called after each change, on the thread that made it (the worker when it ends). Changes
    // made on two threads may be told in either order, so the receiver reads State() rather
    // than remembering what it was told. It only hands the news on; it must not call Join or
    // the destructor from inside.
    using StateCallback = std::function<void()>;

    RunControl() = default;
    ~RunControl();
    RunControl(const RunControl&) = delete;
    RunControl& operator=(const RunControl&) = delete;

    void SetStateCallback(StateCallback callback);

    enum class StartResult { Started, Busy, ThreadFailed };
    // Sets the flag and runs body on a new thread; the flag is cleared and the state goes back
    // to Idle when body returns. Busy while a previous worker has not ended.
    StartResult Start(std::function<void()> body);
    // The Start/Stop button: stops a running worker, waits out one that is stopping (both
    // Busy), and otherwise calls start.
    StartResult Toggle(const std::function<StartResult()>& start);
    // Clears the flag and cuts short a pause; the worker ends after its current device.
    void Stop();
    // What the worker checks before each device.
    bool ShouldRun() const { return run_.load(); }
    // The same flag, for work inside one device that checks it between its pieces.
    const std::atomic<bool>& RunFlag() const { return run_; }
    RunState State() const;
    // Waits up to `pause` unless Stop comes first. False when stopped.
    bool Pause(std::chrono::milliseconds pause);
    // Waits for the worker to end (not from the worker itself).
    void Join();

private:
    void Notify();

    std::atomic<bool> run_{false};
    mutable std::mutex mutex_;  // guards state_, thread_ hand-over and the pause wait
    std::condition_variable stopped_;
    RunState state_ = RunState::Idle;
    std::thread thread_;
    StateCallback callback_;
};

}  // namespace farm_ops
