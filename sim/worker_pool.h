#pragma once
// Threads that serve one connection each and are kept afterwards for the next one. A scan of a
// farm of thousands of boards opens tens of thousands of connections; starting and ending a
// thread for each (mapping, guarding and unmapping its stack) cost more than the answers did.
//
//   WorkerPool pool;
//   if (!pool.Run([fd] { Serve(fd); })) ::close(fd);  // no thread could be had
//   ...
//   pool.Stop();  // after the jobs have been told to end: waits for them and joins every thread
//
// A job runs on a thread of its own while it runs, so a slow job holds up no other. A thread
// left idle for a while ends.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace sim {

class WorkerPool {
public:
    explicit WorkerPool(std::chrono::milliseconds idleLimit = std::chrono::seconds(5));
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Hands `job` to an idle thread or to a new one. False when the pool is stopping or no
    // thread could be started; the job is then dropped and the caller cleans up.
    bool Run(std::function<void()> job);
    // Lets every job handed over so far run to its end, then joins every thread. Run may be
    // called again afterwards.
    void Stop();

    // Threads alive now, busy or idle; those of them waiting for a job.
    std::size_t threads() const;
    std::size_t idleThreads() const;

private:
    using Threads = std::list<std::thread>;
    void Work(Threads::iterator self);
    void JoinEnded();  // mutex_ held

    const std::chrono::milliseconds idleLimit_;
    mutable std::mutex mutex_;  // guards every member below
    std::condition_variable jobReady_;
    std::deque<std::function<void()>> jobs_;
    std::size_t idle_ = 0;  // threads waiting for a job
    bool stopping_ = false;
    Threads threads_;
    std::vector<Threads::iterator> ended_;  // threads that have left Work, to be joined
};

}  // namespace sim
