// minersim's connection threads: a slow job holds up no other, threads are used again, idle
// ones end, and Stop lets every job handed over run before it joins.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "sim/worker_pool.h"

namespace {

using namespace std::chrono_literals;

// Waits until `done` holds, at most `limit`.
template <typename Done>
bool WaitUntil(Done done, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(WorkerPool, ASlowJobHoldsUpNoOtherAndThreadsAreUsedAgain) {
    sim::WorkerPool pool;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> slowStarted;
    ASSERT_TRUE(pool.Run([&] {
        slowStarted.set_value();
        released.wait();
    }));
    slowStarted.get_future().wait();

    // Jobs one after another while the slow one still runs: each ends, and each finds the
    // thread of the one before idle and runs there.
    constexpr int kJobs = 40;
    int mostOnOneThread = 0;
    for (int i = 0; i < kJobs; ++i) {
        if (i > 0) {
            ASSERT_TRUE(WaitUntil([&] { return pool.idleThreads() == 1; }));
        }
        std::promise<int> ran;
        ASSERT_TRUE(pool.Run([&ran] {
            thread_local int jobsHere = 0;
            ran.set_value(++jobsHere);
        }));
        auto result = ran.get_future();
        ASSERT_EQ(result.wait_for(5s), std::future_status::ready) << "job " << i << " was held up";
        mostOnOneThread = std::max(mostOnOneThread, result.get());
    }
    EXPECT_EQ(mostOnOneThread, kJobs);
    EXPECT_EQ(pool.threads(), 2u);
    release.set_value();
    pool.Stop();
    EXPECT_EQ(pool.threads(), 0u);
}

TEST(WorkerPool, IdleThreadsEndAndThePoolStartsNewOnes) {
    sim::WorkerPool pool(20ms);
    std::atomic<int> ran{0};
    ASSERT_TRUE(pool.Run([&] { ++ran; }));
    ASSERT_TRUE(WaitUntil([&] { return ran.load() == 1; }));
    EXPECT_TRUE(WaitUntil([&] { return pool.threads() == 0; })) << "an idle thread stayed";
    ASSERT_TRUE(pool.Run([&] { ++ran; }));
    EXPECT_TRUE(WaitUntil([&] { return ran.load() == 2; }));
}

TEST(WorkerPool, StopRunsEveryJobHandedOverAndThePoolServesAgainAfterwards) {
    sim::WorkerPool pool;
    std::atomic<int> ran{0};
    std::mutex gate;
    std::unique_lock closed(gate);
    constexpr int kJobs = 12;
    for (int i = 0; i < kJobs; ++i) {
        ASSERT_TRUE(pool.Run([&] {
            std::lock_guard pass(gate);
            ++ran;
        }));
    }
    std::thread stopper([&] { pool.Stop(); });
    closed.unlock();
    stopper.join();
    EXPECT_EQ(ran.load(), kJobs);
    EXPECT_EQ(pool.threads(), 0u);
    ASSERT_TRUE(pool.Run([&] { ++ran; }));
    EXPECT_TRUE(WaitUntil([&] { return ran.load() == kJobs + 1; }));
}

}  // namespace
