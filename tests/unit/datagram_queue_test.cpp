/*
 * Checks PacketQueue and ReportEvent. PacketQueue is a fixed set of equal buffers that passes
 * datagrams in order from Put to Take, cuts a datagram longer than a buffer and counts a Put
 * refused when every buffer is full. ReportEvent is an auto-reset signal: one Set releases one
 * Wait. A two-thread test checks that every datagram sent is either taken in order or counted as
 * dropped.
 */
#include "link/datagram_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "link/datagram_state.h"

namespace {

using namespace std::chrono_literals;

std::vector<uint8_t> Datagram(uint8_t tag, std::size_t size) { return std::vector<uint8_t>(size, tag); }

TEST(PacketQueue, KeepsOrderCutsLongDatagramsAndDropsWhenFull) {
    // Three buffers of 16 bytes each.
    devlink::PacketQueue queue(3, 16);
    EXPECT_TRUE(queue.Put(Datagram(1, 4)));
    EXPECT_TRUE(queue.Put(Datagram(2, 40)));  // cut to the buffer
    EXPECT_TRUE(queue.Put(Datagram(3, 16)));
    // All three buffers hold datagrams, so this Put is refused and counted.
    EXPECT_FALSE(queue.Put(Datagram(4, 4)));
    EXPECT_EQ(queue.dropped(), 1u);

    // The work buffer is pre-filled so that the reported length, not leftover bytes, shows how
    // much each Take wrote.
    std::vector<uint8_t> work(16, 0xEE);
    std::size_t length = 0;
    ASSERT_TRUE(queue.Take(work, length, 0ms));
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(work[0], 1);
    // A freed buffer takes the next datagram.
    EXPECT_TRUE(queue.Put(Datagram(5, 2)));
    ASSERT_TRUE(queue.Take(work, length, 0ms));
    // The 40-byte datagram kept only its first 16 bytes.
    EXPECT_EQ(length, 16u);
    EXPECT_EQ(work[15], 2);
    ASSERT_TRUE(queue.Take(work, length, 0ms));
    EXPECT_EQ(work[0], 3);
    ASSERT_TRUE(queue.Take(work, length, 0ms));
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(work[0], 5);
    EXPECT_FALSE(queue.Take(work, length, 0ms));
    EXPECT_EQ(queue.ready(), 0u);
}

// The producer never waits. A Put into a full queue is only counted, so the check is that taken
// plus dropped equals the number sent.
TEST(PacketQueue, TwoThreadsPassEveryDatagramOrDropIt) {
    devlink::PacketQueue queue(8, 64);
    constexpr int kSent = 20000;
    std::atomic<bool> done{false};
    uint64_t taken = 0;
    bool ordered = true;
    std::thread consumer([&] {
        std::vector<uint8_t> work(64);
        std::size_t length = 0;
        uint32_t last = 0;
        // The consumer keeps taking after done until ready() reaches zero, so datagrams queued
        // before the flag was set are still drained.
        while (!done.load() || queue.ready() > 0) {
            if (!queue.Take(work, length, 1ms)) continue;
            uint32_t seq;
            std::memcpy(&seq, work.data(), sizeof seq);
            // Sequence numbers must rise strictly. Dropped datagrams may leave gaps but never
            // reorder.
            if (taken > 0 && seq <= last) ordered = false;
            last = seq;
            ++taken;
        }
    });
    for (uint32_t i = 0; i < kSent; ++i) {
        std::vector<uint8_t> d(64, 0);
        std::memcpy(d.data(), &i, sizeof i);
        queue.Put(d);
    }
    done.store(true);
    consumer.join();
    EXPECT_EQ(taken + queue.dropped(), static_cast<uint64_t>(kSent));
    EXPECT_TRUE(ordered);
}

TEST(ReportEvent, OneSignalReleasesOneWait) {
    devlink::ReportEvent event;
    EXPECT_FALSE(event.Wait(0ms));
    event.Set();
    EXPECT_TRUE(event.Wait(0ms));
    EXPECT_FALSE(event.Wait(0ms)) << "auto-reset";
    event.Set();
    event.Reset();
    EXPECT_FALSE(event.Wait(0ms));

    // A Set from another thread must wake a Wait that is already blocking.
    std::thread setter([&] { event.Set(); });
    EXPECT_TRUE(event.Wait(5s));
    setter.join();
}

}  // namespace
