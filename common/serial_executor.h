#pragma once
// One worker thread that runs posted work one item after another, in the order posted. Work
// that must not overlap (a write and the read-back that follows it share one report event)
// goes through one executor instead of a thread per request.
//
//   common::SerialExecutor executor;
//   if (!executor.Post([&] { ... })) ...;  // shut down, or no thread could be started
//   executor.WaitIdle(1s);
//   executor.Shutdown();                   // also done by the destructor
//
// The thread starts with the first post, so an executor that is never used costs nothing and
// the failure to start a thread reaches the caller that needed it. Work runs without the
// executor's lock held, so it may post further work; it must not call Shutdown.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace common {

class SerialExecutor {
public:
    SerialExecutor() = default;
    ~SerialExecutor();
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    // Queues `work` behind what is queued. False once shut down, or when the thread could not
    // be started (the work is then dropped).
    bool Post(std::function<void()> work);
    // True once nothing is queued or running; false when `timeout` passed first.
    bool WaitIdle(std::chrono::milliseconds timeout);
    // Refuses further posts, lets the work already queued run (its owner has told it to return
    // at once) and joins the thread. Idempotent; any thread but the executor's own.
    void Shutdown();
    // Queued and running items.
    std::size_t pending() const;

private:
    void Run(std::stop_token stop);

    mutable std::mutex mutex_;
    std::condition_variable_any wake_;         // work posted, or the stop
    std::condition_variable idle_;             // an item ended
    std::deque<std::function<void()>> queue_;  // guarded by mutex_
    bool running_ = false;                     // guarded by mutex_: an item is under way
    bool shutDown_ = false;                    // guarded by mutex_
    std::jthread thread_;                      // started under mutex_, joined by Shutdown
};

}  // namespace common
