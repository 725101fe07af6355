#pragma once
// What the senders and the dispatcher share: the `last target` a report is matched against,
// the `last target address` some results are logged with, and the auto-reset `report event`
// by which a worker waits for the report that answers its request.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace devlink {

// Auto-reset event: one Set releases one waiter (or the next Wait, when nobody waits yet).
class ReportEvent {
public:
    void Set();
    void Reset();
    // True when the event was set within the time; the event is then clear again.
    bool Wait(std::chrono::milliseconds timeout);
    bool IsSet() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;  // guarded by mutex_
};

// Written by the senders after a successful send, read by the dispatcher. Strings cannot be
// shared without a lock, so a short one guards them.
class DatagramTargets {
public:
    void SetLastTarget(const std::string& target);
    void SetLastTargetAndAddress(const std::string& target, const std::string& address);
    std::string LastTarget() const;
    std::string LastTargetAddress() const;
    bool IsLastTarget(const std::string& text) const;

    // A sender sets the target before its datagram leaves, because on a fast network the report
    // can reach the dispatcher before the send call has even returned; a failed send puts the
    // previous values back, so that a failure still changes nothing.
    struct Saved {
        std::string target;
        std::string address;
    };
    Saved Claim(const std::string& target, const std::string* address);
    void Restore(const Saved& saved, const std::string& claimedTarget);

private:
    mutable std::mutex mutex_;
    std::string lastTarget_;         // guarded by mutex_
    std::string lastTargetAddress_;  // guarded by mutex_
};

}  // namespace devlink
