#pragma once
// Threads that must all have ended before their owner goes: each worker runs on a
// std::jthread of its own and is handed a stop token; finished workers are joined as new ones
// start, and StopAndJoin asks every worker to stop and joins them all.
//
//   common::WorkerSet workers;
//   workers.Start([](std::stop_token stop) { while (!stop.stop_requested()) ...; });
//   workers.StopAndJoin();  // also done by the destructor
//
// A worker's own work decides how fast it honours the token (a wait polled with a stop
// descriptor, a condition waited on with the token); StopAndJoin waits for exactly that.
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace common {

class WorkerSet {
public:
    WorkerSet() = default;
    ~WorkerSet();
    WorkerSet(const WorkerSet&) = delete;
    WorkerSet& operator=(const WorkerSet&) = delete;

    // Runs `work` on a thread of its own. False once StopAndJoin has begun, or when the
    // system gives no thread (nothing runs then).
    bool Start(std::function<void(std::stop_token)> work);
    // Asks every worker to stop, then joins them all. Idempotent; never from a worker.
    void StopAndJoin();
    // Workers that have not finished yet.
    std::size_t running() const;

private:
    struct Worker {
        std::jthread thread;
        bool done = false;  // guarded by the set's mutex
    };
    // Joins the workers that have finished (they join at once).
    void ReapLocked(std::list<std::unique_ptr<Worker>>& finished);

    mutable std::mutex mutex_;
    std::list<std::unique_ptr<Worker>> workers_;  // guarded by mutex_
    bool closed_ = false;                         // guarded by mutex_
};

}  // namespace common
