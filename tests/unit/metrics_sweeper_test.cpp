// The exporter's sweep loop: readers get the last rendered text at once while a sweep runs,
// a completed sweep replaces it, a failed one only counts, and a stop waits for the sweep
// under way and starts no other.
#include "farm/app/metrics_sweeper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace {

using namespace std::chrono_literals;

// A sweep that blocks until the test lets it go, reporting each start.
class Gate {
public:
    farm_app::SweepOutcome Sweep() {
        std::unique_lock lock(mutex_);
        ++started_;
        cv_.notify_all();
        cv_.wait(lock, [this] { return released_ >= started_; });
        farm_app::SweepOutcome out;
        out.completed = complete_;
        farm::DeviceRow row;
        row[farm::kColIp] = "10.0.0." + std::to_string(started_);
        row[farm::kColHashrate] = "100.0";
        out.rows.push_back(row);
        return out;
    }
    void Release(bool complete = true) {
        std::lock_guard lock(mutex_);
        complete_ = complete;
        ++released_;
        cv_.notify_all();
    }
    bool AwaitStarted(int n, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return started_ >= n; });
    }
    // Lets every sweep, present and future, go: a failed assertion must not leave the
    // sweeper's thread held when the sweeper joins it.
    void ReleaseAll() {
        std::lock_guard lock(mutex_);
        released_ = 1 << 30;
        cv_.notify_all();
    }
    int started() {
        std::lock_guard lock(mutex_);
        return started_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int started_ = 0;
    int released_ = 0;
    bool complete_ = true;
};

struct ReleaseOnExit {
    Gate& gate;
    ~ReleaseOnExit() { gate.ReleaseAll(); }
};

bool AwaitFinished(const farm_app::MetricsSweeper& s, std::uint64_t n) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Polled with a deadline: the sweeper publishes no event of its own.
    while (s.finished() < n && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    return s.finished() >= n;
}

farm_app::SweeperOptions Options(std::chrono::milliseconds interval) {
    farm_app::SweeperOptions o;
    o.interval = interval;
    o.ranges = {{"10.0.0.1-254", "Room", true}};
    return o;
}

TEST(MetricsSweeper, ReadersNeverWaitForASweep) {
    Gate gate;
    farm_app::MetricsSweeper sweeper([&] { return gate.Sweep(); }, Options(1ms));
    ReleaseOnExit release{gate};
    const auto before = sweeper.Exposition();
    ASSERT_TRUE(before);
    EXPECT_EQ(before->find("rigvane_miner_up{"), std::string::npos);
    EXPECT_NE(before->find("rigvane_sweeps_total 0\n"), std::string::npos);

    ASSERT_TRUE(sweeper.Start());
    ASSERT_TRUE(gate.AwaitStarted(1, 10s));
    // The sweep is held: reading still answers, with the text from before.
    EXPECT_EQ(*sweeper.Exposition(), *before);

    gate.Release();
    ASSERT_TRUE(AwaitFinished(sweeper, 1));
    const auto after = sweeper.Exposition();
    EXPECT_NE(after->find("rigvane_miner_up{ip=\"10.0.0.1\""), std::string::npos);
    EXPECT_NE(after->find("rigvane_sweeps_total 1\n"), std::string::npos);
    // What a reader holds stays valid and unchanged while newer sweeps are published.
    ASSERT_TRUE(gate.AwaitStarted(2, 10s));
    gate.Release(false);
    ASSERT_TRUE(AwaitFinished(sweeper, 2));
    const auto failed = sweeper.Exposition();
    EXPECT_NE(failed->find("rigvane_sweep_errors_total 1\n"), std::string::npos);
    // A failed sweep keeps the last completed one's miners.
    EXPECT_NE(failed->find("rigvane_miner_up{ip=\"10.0.0.1\""), std::string::npos);
    EXPECT_NE(after->find("rigvane_sweep_errors_total 0\n"), std::string::npos);

    ASSERT_TRUE(gate.AwaitStarted(3, 10s));
    sweeper.RequestStop();
    std::thread releaser([&] { gate.Release(); });
    sweeper.Stop();  // waits for the held sweep, then starts no other
    releaser.join();
    EXPECT_EQ(gate.started(), 3);
    // The sweep cut short by the stop is not published.
    EXPECT_EQ(sweeper.finished(), 2u);
}

TEST(MetricsSweeper, TheIntervalSeparatesSweepStartsAndAStopEndsTheWait) {
    Gate gate;
    farm_app::MetricsSweeper sweeper([&] { return gate.Sweep(); }, Options(1h));
    ReleaseOnExit release{gate};
    ASSERT_TRUE(sweeper.Start());
    ASSERT_TRUE(gate.AwaitStarted(1, 10s));
    gate.Release();
    ASSERT_TRUE(AwaitFinished(sweeper, 1));
    const auto start = std::chrono::steady_clock::now();
    sweeper.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(gate.started(), 1);
}

}  // namespace
