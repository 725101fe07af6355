#include "link/reply_budget.h"

#include <malloc.h>

#include <algorithm>

namespace devlink {

ReplyBudget& ReplyBudget::Process() {
    static ReplyBudget budget(kDefaultReplyBudget);
    return budget;
}

ReplyBudget::Share ReplyBudget::Take(std::size_t bytes, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    bytes = std::min(bytes, capacity_);
    if (!freed_.wait_until(lock, deadline, [&] { return inUse_ + bytes <= capacity_; })) return {};
    inUse_ += bytes;
    peak_ = std::max(peak_, inUse_);
    // The share's deleter gives the bytes back; the budget outlives every share (it is the
    // process's, or a test's that waits for its exchanges).
    return Share(static_cast<const void*>(this), [this, bytes](const void*) { Give(bytes); });
}

void ReplyBudget::Give(std::size_t bytes) {
    // A parsed reply is freed into the arena of the thread that parsed it, where no other
    // thread can use it: without handing the pages back, every arena would keep the largest
    // reply it ever held, and the process would grow to many times the budget.
    ::malloc_trim(0);
    {
        std::lock_guard lock(mutex_);
        inUse_ -= bytes;
    }
    freed_.notify_all();
}

void ReplyBudget::SetCapacity(std::size_t bytes) {
    {
        std::lock_guard lock(mutex_);
        capacity_ = bytes;
    }
    freed_.notify_all();
}

std::size_t ReplyBudget::capacity() const {
    std::lock_guard lock(mutex_);
    return capacity_;
}

std::size_t ReplyBudget::inUse() const {
    std::lock_guard lock(mutex_);
    return inUse_;
}

std::size_t ReplyBudget::peak() const {
    std::lock_guard lock(mutex_);
    return peak_;
}

void ReplyBudget::ResetPeak() {
    std::lock_guard lock(mutex_);
    peak_ = inUse_;
}

std::size_t ReplyShareBytes(std::size_t buffer, ReplyForm form) {
    return buffer * (1 + (form == ReplyForm::Tree ? kTreeCostFactor : kParseCostFactor));
}

}  // namespace devlink
