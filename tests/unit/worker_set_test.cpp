// The worker set: every worker stopped through its token and joined, finished workers joined
// as new ones start, and no worker starts once the set is closing.
#include "common/worker_set.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Each worker waits on a predicate that never holds, so only its stop token can end the wait.
// ended reaching 5 right after StopAndJoin shows that each worker was stopped and joined before it
// returned.
TEST(WorkerSet, StopAndJoinStopsEveryWorkerThroughItsTokenAndWaitsForIt) {
    common::WorkerSet workers;
    std::atomic<int> started{0};
    std::atomic<int> ended{0};
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(workers.Start([&](std::stop_token stop) {
            started.fetch_add(1);
            std::mutex m;
            std::condition_variable_any cv;
            std::unique_lock lock(m);
            cv.wait(lock, stop, [] { return false; });
            ended.fetch_add(1);
        }));
    }
    while (started.load() < 5) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(workers.running(), 5u);
    workers.StopAndJoin();
    EXPECT_EQ(ended.load(), 5);
    EXPECT_EQ(workers.running(), 0u);
    // Once StopAndJoin has run, Start refuses and its function never runs. A second StopAndJoin
    // changes nothing, so ended stays 5.
    EXPECT_FALSE(workers.Start([&](std::stop_token) { ended.fetch_add(1); }));
    workers.StopAndJoin();
    EXPECT_EQ(ended.load(), 5);
}

// The 200 workers finish almost at once. running() is expected to fall to zero without
// StopAndJoin. The ten-second deadline keeps a failure from hanging the test.
TEST(WorkerSet, FinishedWorkersAreJoinedAsNewOnesStart) {
    common::WorkerSet workers;
    std::atomic<int> ran{0};
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(workers.Start([&](std::stop_token) { ran.fetch_add(1); }));
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (workers.running() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(workers.running(), 0u);
    EXPECT_EQ(ran.load(), 200);
}

// Four threads each start 25 workers, 100 in all.
TEST(WorkerSet, WorkersStartedFromSeveralThreadsAreAllJoined) {
    std::atomic<int> ran{0};
    {
        common::WorkerSet workers;
        std::vector<std::jthread> starters;
        for (int s = 0; s < 4; ++s) {
            starters.emplace_back([&] {
                for (int i = 0; i < 25; ++i) {
                    workers.Start([&](std::stop_token) {
                        std::this_thread::sleep_for(1ms);
                        ran.fetch_add(1);
                    });
                }
            });
        }
        // Clearing the starters joins them, so every Start call has returned before the set's
        // destructor runs.
        starters.clear();
    }  // the destructor joins what still runs
    EXPECT_EQ(ran.load(), 100);
}

}  // namespace
