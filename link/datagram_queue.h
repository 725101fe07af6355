#pragma once
// The `packet queue` between the datagram listener and the dispatcher: a fixed pool of
// equal buffers allocated once, each either on the free list or on the ready list. Each list
// has its own lock, held only while one buffer index moves; the bytes are copied outside the
// locks, which is safe because a buffer belongs to exactly one side between two moves.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

namespace devlink {

class PacketQueue {
public:
    // Scoutrel: 256 x 10240; Rigvane: 1000 x 256.
    PacketQueue(std::size_t bufferCount, std::size_t bufferSize);
    PacketQueue(const PacketQueue&) = delete;
    PacketQueue& operator=(const PacketQueue&) = delete;

    std::size_t bufferCount() const { return count_; }
    std::size_t bufferSize() const { return size_; }

    // Copies at most bufferSize() bytes into a free buffer and appends it to the ready list,
    // with the sender's IPv4 address (host order; 0 when unknown). False (the datagram is
    // dropped) when no buffer is free.
    bool Put(std::span<const uint8_t> datagram, uint32_t sender = 0);

    // Takes the oldest ready buffer: copies the bytes kept into `out` (which must hold
    // bufferSize() bytes) and returns the buffer to the free list. Waits up to `wait` for one
    // to arrive; the number of bytes copied, or nothing. `sender`, when given, receives the
    // address Put was given.
    bool Take(std::span<uint8_t> out, std::size_t& length, std::chrono::milliseconds wait, uint32_t* sender = nullptr);

    // Ends every wait in Take now.
    void Wake();

    uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
    std::size_t ready() const;

private:
    static constexpr uint32_t kNone = UINT32_MAX;

    std::size_t count_;
    std::size_t size_;
    std::unique_ptr<uint8_t[]> pool_;      // count_ * size_ bytes
    std::unique_ptr<std::size_t[]> kept_;  // bytes kept per buffer
    std::unique_ptr<uint32_t[]> senders_;  // sender's address per buffer
    std::unique_ptr<uint32_t[]> next_;     // link of the list a buffer is on

    std::mutex freeLock_;
    uint32_t freeHead_ = kNone;  // guarded by freeLock_

    mutable std::mutex readyLock_;
    std::condition_variable readyCv_;
    uint32_t readyHead_ = kNone;  // guarded by readyLock_
    uint32_t readyTail_ = kNone;  // guarded by readyLock_
    std::size_t readyCount_ = 0;  // guarded by readyLock_
    uint64_t wakeSeq_ = 0;        // guarded by readyLock_

    std::atomic<uint64_t> dropped_{0};
};

}  // namespace devlink
