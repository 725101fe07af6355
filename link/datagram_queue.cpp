#include "link/datagram_queue.h"

#include <algorithm>
#include <cstring>

namespace devlink {

PacketQueue::PacketQueue(std::size_t bufferCount, std::size_t bufferSize)
    : count_(bufferCount),
      size_(bufferSize),
      pool_(new uint8_t[bufferCount * bufferSize]),
      kept_(new std::size_t[bufferCount]()),
      senders_(new uint32_t[bufferCount]()),
      next_(new uint32_t[bufferCount]) {
    for (std::size_t i = 0; i < count_; ++i) next_[i] = i + 1 < count_ ? static_cast<uint32_t>(i + 1) : kNone;
    freeHead_ = count_ > 0 ? 0 : kNone;
}

bool PacketQueue::Put(std::span<const uint8_t> datagram, uint32_t sender) {
    uint32_t slot;
    {
        std::lock_guard lock(freeLock_);
        slot = freeHead_;
        if (slot == kNone) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        freeHead_ = next_[slot];
    }
    std::size_t n = std::min(datagram.size(), size_);
    if (n > 0) std::memcpy(pool_.get() + slot * size_, datagram.data(), n);
    kept_[slot] = n;
    senders_[slot] = sender;
    next_[slot] = kNone;
    {
        std::lock_guard lock(readyLock_);
        if (readyTail_ == kNone) {
            readyHead_ = slot;
        } else {
            next_[readyTail_] = slot;
        }
        readyTail_ = slot;
        ++readyCount_;
    }
    readyCv_.notify_one();
    return true;
}

bool PacketQueue::Take(std::span<uint8_t> out, std::size_t& length, std::chrono::milliseconds wait, uint32_t* sender) {
    uint32_t slot;
    {
        std::unique_lock lock(readyLock_);
        if (readyHead_ == kNone) {
            uint64_t seq = wakeSeq_;
            readyCv_.wait_for(lock, wait, [&] { return readyHead_ != kNone || wakeSeq_ != seq; });
            if (readyHead_ == kNone) return false;
        }
        slot = readyHead_;
        readyHead_ = next_[slot];
        if (readyHead_ == kNone) readyTail_ = kNone;
        --readyCount_;
    }
    length = std::min(kept_[slot], out.size());
    if (sender) *sender = senders_[slot];
    if (length > 0) std::memcpy(out.data(), pool_.get() + slot * size_, length);
    {
        std::lock_guard lock(freeLock_);
        next_[slot] = freeHead_;
        freeHead_ = slot;
    }
    return true;
}

void PacketQueue::Wake() {
    {
        std::lock_guard lock(readyLock_);
        ++wakeSeq_;
    }
    readyCv_.notify_all();
}

std::size_t PacketQueue::ready() const {
    std::lock_guard lock(readyLock_);
    return readyCount_;
}

}  // namespace devlink
