#include "common/serial_executor.h"

#include <system_error>

namespace common {

SerialExecutor::~SerialExecutor() { Shutdown(); }

bool SerialExecutor::Post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        if (shutDown_) return false;
        if (!thread_.joinable()) {
            try {
                thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
            } catch (const std::system_error&) {
                return false;
            }
        }
        queue_.push_back(std::move(work));
    }
    wake_.notify_one();
    return true;
}

void SerialExecutor::Run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Whatever was queued before the stop still runs: its owner counts on its end.
        wake_.wait(lock, stop, [this] { return !queue_.empty(); });
        if (queue_.empty()) return;  // stopped with nothing left
        std::function<void()> work = std::move(queue_.front());
        queue_.pop_front();
        running_ = true;
        lock.unlock();
        work();
        work = nullptr;  // what it holds is released before the item counts as done
        lock.lock();
        running_ = false;
        idle_.notify_all();
    }
}

bool SerialExecutor::WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return queue_.empty() && !running_; });
}

void SerialExecutor::Shutdown() {
    std::jthread thread;
    {
        std::lock_guard lock(mutex_);
        shutDown_ = true;
        thread = std::move(thread_);
    }
    if (!thread.joinable()) return;
    thread.request_stop();  // wakes the wait through its stop token
    thread.join();
}

std::size_t SerialExecutor::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size() + (running_ ? 1 : 0);
}

}  // namespace common
