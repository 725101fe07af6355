#pragma once
// What the window shows of the station, shared by the session's parts: which tests await
// their report, whether the busy animation runs, the working serial ports, the operations
// under way, the shell command and the blink. One lock; whoever changes it tells the session's
// observer afterwards, outside the lock.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace station {

enum class StationTest { Uart = 0, Led, Mini, Rk, Board };
inline constexpr std::size_t kStationTests = 5;

struct StationState {
    std::array<bool, kStationTests> pending{};
    bool busy = false;
    uint32_t portMask = 0;  // bit 0 = port 1 good
    int operations = 0;
    bool executing = false;  // a shell command awaits its report
    bool blinking = false;
    bool Pending(StationTest t) const { return pending[static_cast<std::size_t>(t)]; }
    bool& pendingOf(StationTest t) { return pending[static_cast<std::size_t>(t)]; }
};

class StationStatus {
public:
    // `changed` is called after every notifying change, on the thread that made it.
    explicit StationStatus(std::function<void()> changed) : changed_(std::move(changed)) {}

    StationState Get() const {
        std::lock_guard lock(mutex_);
        return state_;
    }
    // Applies `change` under the lock and returns what it returns; nobody is told (see Notify).
    template <typename Fn>
    auto Update(Fn&& change) {
        std::lock_guard lock(mutex_);
        struct Wake {
            std::condition_variable& cv;
            ~Wake() { cv.notify_all(); }
        } wake{changedCv_};
        return change(state_);
    }
    // Update, then the observer is told.
    template <typename Fn>
    void Change(Fn&& change) {
        Update(std::forward<Fn>(change));
        Notify();
    }
    void Notify() const {
        if (changed_) changed_();
    }
    // True once `done` holds for the state; false after `timeout`.
    template <typename Done>
    bool WaitFor(std::chrono::milliseconds timeout, Done&& done) const {
        std::unique_lock lock(mutex_);
        return changedCv_.wait_for(lock, timeout, [&] { return done(state_); });
    }

private:
    std::function<void()> changed_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changedCv_;
    StationState state_;  // guarded by mutex_
};

}  // namespace station
