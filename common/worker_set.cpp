/*
 * Each worker sets done under the set's mutex when its work returns; Start moves done workers out
 * to be joined, and StopAndJoin closes the set and joins every thread outside the lock.
 */
#include "common/worker_set.h"

#include <system_error>

namespace common {

WorkerSet::~WorkerSet() { StopAndJoin(); }

void WorkerSet::ReapLocked(std::list<std::unique_ptr<Worker>>& finished) {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if ((*it)->done) {
            finished.push_back(std::move(*it));
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

bool WorkerSet::Start(std::function<void(std::stop_token)> work) {
    std::list<std::unique_ptr<Worker>> finished;  // joined after the lock is released
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        ReapLocked(finished);
        auto worker = std::make_unique<Worker>();
        Worker* self = worker.get();
        try {
            // The thread marks itself done under the lock; the set owns the Worker until then.
            worker->thread = std::jthread([this, self, work = std::move(work)](std::stop_token stop) {
                work(stop);
                std::lock_guard done(mutex_);
                self->done = true;
            });
        } catch (const std::system_error&) {
            // Nothing was added to workers_; the Worker without a thread is destroyed here.
            return false;
        }
        workers_.push_back(std::move(worker));
    }
    return true;
}

void WorkerSet::StopAndJoin() {
    std::list<std::unique_ptr<Worker>> all;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        // Later Start calls see closed_, and a worker finishing now writes done into a Worker that
        // all owns until it is joined.
        all.swap(workers_);
    }
    // Every stop is requested before any join, so workers wind down together rather than one after
    // another.
    for (auto& w : all) w->thread.request_stop();
    for (auto& w : all) {
        if (w->thread.joinable()) w->thread.join();
    }
}

std::size_t WorkerSet::running() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& w : workers_) n += w->done ? 0 : 1;
    return n;
}

}  // namespace common
