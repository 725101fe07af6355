/*
 * Runs one body at a time on its own thread, moving between Idle, Running and Stopping under a
 * single mutex. Stop clears run_ and wakes Pause through the condition variable, so a worker's
 * waits end early. After each state change the callback is called outside the lock. Start and Join
 * take the thread object out under the lock and join it outside.
 */
#include "farm/ops/run_control.h"

#include <system_error>

namespace farm_ops {

RunControl::~RunControl() {
    Stop();
    Join();
}

void RunControl::SetStateCallback(StateCallback callback) {
    std::lock_guard lock(mutex_);
    callback_ = std::move(callback);
}

void RunControl::Notify() {
    // The callback is copied under the lock and called after releasing it, so a callback that
    // calls State() does not try to take the lock it already holds.
    StateCallback callback;
    {
        std::lock_guard lock(mutex_);
        callback = callback_;
    }
    if (callback) callback();
}

RunState RunControl::State() const {
    std::lock_guard lock(mutex_);
    return state_;
}

RunControl::StartResult RunControl::Start(std::function<void()> body) {
    std::thread finished;
    {
        std::lock_guard lock(mutex_);
        if (state_ != RunState::Idle) return StartResult::Busy;
        // The previous worker has ended (setting Idle is the last thing it does under the
        // lock); only its thread object is left to join.
        finished = std::move(thread_);
    }
    // The join happens outside the lock because the ending worker takes that lock as its last
    // step.
    if (finished.joinable()) finished.join();

    {
        std::lock_guard lock(mutex_);
        // Checked again because another Start may have run during the join.
        if (state_ != RunState::Idle || thread_.joinable()) return StartResult::Busy;
        run_.store(true);
        state_ = RunState::Running;
        try {
            // Made under the lock: the worker cannot reach its end (which takes the lock)
            // before thread_ holds it.
            thread_ = std::thread([this, body = std::move(body)] {
                body();
                {
                    std::lock_guard end(mutex_);
                    run_.store(false);
                    state_ = RunState::Idle;
                }
                Notify();
            });
        } catch (const std::system_error&) {
            // When the thread cannot be created, the state returns to Idle so a later Start can
            // try again.
            run_.store(false);
            state_ = RunState::Idle;
            return StartResult::ThreadFailed;
        }
    }
    // Called after the lock is released, like every other Notify.
    Notify();
    return StartResult::Started;
}

RunControl::StartResult RunControl::Toggle(const std::function<StartResult()>& start) {
    switch (State()) {
        case RunState::Running:
            Stop();
            // Stop only requests the end. The worker's own exit sets Idle.
            return StartResult::Busy;
        case RunState::Stopping:
            return StartResult::Busy;
        case RunState::Idle:
            break;
    }
    return start();
}

void RunControl::Stop() {
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        run_.store(false);
        if (state_ == RunState::Running) {
            state_ = RunState::Stopping;
            changed = true;
        }
    }
    // Wakes every Pause in progress so it returns at once.
    stopped_.notify_all();
    if (changed) Notify();
}

bool RunControl::Pause(std::chrono::milliseconds pause) {
    std::unique_lock lock(mutex_);
    // True when the whole pause passed with the run still on. False when stopped: a Stop during a
    // 5 s pause returns false at once.
    return !stopped_.wait_for(lock, pause, [this] { return !run_.load(); });
}

void RunControl::Join() {
    std::thread worker;
    {
        std::lock_guard lock(mutex_);
        // A worker joining itself would make std::thread::join throw, so a call from the worker's
        // own thread, such as from inside the callback, returns without joining.
        if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) return;
        worker = std::move(thread_);
    }
    if (worker.joinable()) worker.join();
}

}  // namespace farm_ops
