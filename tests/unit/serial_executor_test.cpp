// The serial executor: one item at a time in post order, work that posts work, the idle wait,
// and a shutdown that still runs what was queued and refuses the rest.
#include "common/serial_executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Four posters post 200 items each; an item's value p * 200 + i records both its poster and its
// place in that poster's order.
TEST(SerialExecutor, RunsItemsOneAtATimeInTheOrderEachPosterPostedThem) {
    common::SerialExecutor executor;
    std::mutex mutex;
    std::vector<int> order;
    // inside counts the items running now; a fetch_add that returns non-zero means two items
    // overlap, and overlap counts such cases.
    std::atomic<int> inside{0};
    std::atomic<int> overlap{0};
    constexpr int kPosters = 4;
    constexpr int kEach = 200;
    {
        // The jthreads join when this block ends, so every Post has returned before WaitIdle is
        // called.
        std::vector<std::jthread> posters;
        for (int p = 0; p < kPosters; ++p) {
            posters.emplace_back([&, p] {
                for (int i = 0; i < kEach; ++i) {
                    // An ASSERT inside the lambda only returns from the poster's lambda, but still
                    // marks the test as failed.
                    ASSERT_TRUE(executor.Post([&, p, i] {
                        if (inside.fetch_add(1) != 0) overlap.fetch_add(1);
                        {
                            std::lock_guard lock(mutex);
                            order.push_back(p * kEach + i);
                        }
                        inside.fetch_sub(1);
                    }));
                }
            });
        }
    }
    ASSERT_TRUE(executor.WaitIdle(10s));
    EXPECT_EQ(overlap.load(), 0);
    ASSERT_EQ(order.size(), static_cast<std::size_t>(kPosters * kEach));
    // Each poster's items keep their order among themselves.
    std::vector<int> last(kPosters, -1);
    for (int v : order) {
        // v / kEach is the poster and v % kEach its index: 403 is poster 2, index 3, and must come
        // after any index of poster 2 seen so far.
        EXPECT_GT(v % kEach, last[v / kEach]) << v;
        last[v / kEach] = v % kEach;
    }
    // Once idle, no item is queued or running.
    EXPECT_EQ(executor.pending(), 0u);
}

TEST(SerialExecutor, WorkMayPostMoreWorkAndTheIdleWaitCoversIt) {
    common::SerialExecutor executor;
    std::atomic<int> ran{0};
    // chain runs once and posts itself with left - 1 until left reaches 0: 5, 4, 3, 2, 1, 0 gives
    // 6 runs, all of which WaitIdle must wait for though they were posted after it began.
    std::function<void(int)> chain = [&](int left) {
        ran.fetch_add(1);
        if (left > 0) EXPECT_TRUE(executor.Post([&, left] { chain(left - 1); }));
    };
    ASSERT_TRUE(executor.Post([&] { chain(5); }));
    ASSERT_TRUE(executor.WaitIdle(5s));
    EXPECT_EQ(ran.load(), 6);
}

TEST(SerialExecutor, TheIdleWaitEndsAtItsTimeOutWhileAnItemRuns) {
    common::SerialExecutor executor;
    std::atomic<bool> release{false};
    // This item spins until release is set, so the executor cannot become idle meanwhile.
    ASSERT_TRUE(executor.Post([&] {
        while (!release.load()) std::this_thread::sleep_for(1ms);
    }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(executor.WaitIdle(100ms));
    // The failed wait must have lasted at least its full timeout.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    // The running item still counts as pending though nothing else is queued.
    EXPECT_EQ(executor.pending(), 1u);
    release.store(true);
    EXPECT_TRUE(executor.WaitIdle(5s));
}

TEST(SerialExecutor, ShutdownRunsWhatWasQueuedThenRefusesMore) {
    common::SerialExecutor executor;
    std::atomic<bool> release{false};
    std::atomic<int> ran{0};
    // The first item blocks until the releaser sets the flag after about 50 ms, so Shutdown must
    // wait for it and then run the three queued behind it: 4 in all.
    ASSERT_TRUE(executor.Post([&] {
        while (!release.load()) std::this_thread::sleep_for(1ms);
        ran.fetch_add(1);
    }));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(executor.Post([&] { ran.fetch_add(1); }));
    std::jthread releaser([&] {
        std::this_thread::sleep_for(50ms);
        release.store(true);
    });
    executor.Shutdown();
    EXPECT_EQ(ran.load(), 4);
    // After Shutdown, Post returns false and the item never runs.
    EXPECT_FALSE(executor.Post([&] { ran.fetch_add(1); }));
    // A second Shutdown returns without running anything.
    executor.Shutdown();
    EXPECT_EQ(ran.load(), 4);
    EXPECT_TRUE(executor.WaitIdle(0ms));
}

TEST(SerialExecutor, AnExecutorNeverPostedToShutsDownAtOnce) {
    // Shutdown with nothing ever posted must return without waiting for work.
    common::SerialExecutor executor;
    executor.Shutdown();
    EXPECT_FALSE(executor.Post([] {}));
}

}  // namespace
