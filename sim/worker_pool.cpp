#include "sim/worker_pool.h"

#include <system_error>
#include <utility>

namespace sim {

WorkerPool::WorkerPool(std::chrono::milliseconds idleLimit) : idleLimit_(idleLimit) {}

WorkerPool::~WorkerPool() { Stop(); }

bool WorkerPool::Run(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    JoinEnded();
    jobs_.push_back(std::move(job));
    if (idle_ >= jobs_.size()) {
        jobReady_.notify_one();
        return true;
    }
    threads_.emplace_back();
    const Threads::iterator self = std::prev(threads_.end());
    try {
        // The new thread takes mutex_ before it touches anything, so it starts once this
        // hand-over is complete.
        *self = std::thread(&WorkerPool::Work, this, self);
    } catch (const std::system_error&) {
        threads_.erase(self);
        jobs_.pop_back();
        return false;
    }
    return true;
}

void WorkerPool::Work(Threads::iterator self) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (jobs_.empty()) {
            if (stopping_) break;
            ++idle_;
            const bool woken = jobReady_.wait_for(lock, idleLimit_, [this] { return !jobs_.empty() || stopping_; });
            --idle_;
            if (!woken) break;
            continue;
        }
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        job = nullptr;  // what the job holds goes before the thread waits again
        lock.lock();
    }
    ended_.push_back(self);
}

void WorkerPool::JoinEnded() {
    // An ended thread has only to return from Work: the join is short.
    for (const Threads::iterator it : ended_) {
        it->join();
        threads_.erase(it);
    }
    ended_.clear();
}

void WorkerPool::Stop() {
    Threads threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobReady_.notify_all();
        threads.swap(threads_);  // the iterators the threads hold stay valid in `threads`
    }
    for (std::thread& t : threads) {
        if (t.joinable()) t.join();
    }
    std::lock_guard lock(mutex_);
    ended_.clear();
    stopping_ = false;
}

std::size_t WorkerPool::threads() const {
    std::lock_guard lock(mutex_);
    return threads_.size() - ended_.size();
}

std::size_t WorkerPool::idleThreads() const {
    std::lock_guard lock(mutex_);
    return idle_;
}

}  // namespace sim
