/*
 * Implements the two shared objects: an auto-reset event built on a mutex and condition variable,
 * and the last-target strings, which every accessor reads or writes under one mutex. Claim and
 * Restore work as a pair: a sender saves the old values before its send and puts them back after a
 * failure.
 */
#include "link/datagram_state.h"

namespace devlink {

void ReportEvent::Set() {
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    // Notifies after releasing the lock, so the woken waiter does not block on the mutex again.
    cv_.notify_one();
}

void ReportEvent::Reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

bool ReportEvent::Wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate form ignores spurious wake-ups and returns at once when Set came before Wait.
    if (!cv_.wait_for(lock, timeout, [&] { return signalled_; })) return false;
    // Clearing here makes the event auto-reset: a second Wait needs a second Set.
    signalled_ = false;
    return true;
}

bool ReportEvent::IsSet() const {
    std::lock_guard lock(mutex_);
    return signalled_;
}

void DatagramTargets::SetLastTarget(const std::string& target) {
    std::lock_guard lock(mutex_);
    lastTarget_ = target;
}

void DatagramTargets::SetLastTargetAndAddress(const std::string& target, const std::string& address) {
    std::lock_guard lock(mutex_);
    lastTarget_ = target;
    lastTargetAddress_ = address;
}

std::string DatagramTargets::LastTarget() const {
    std::lock_guard lock(mutex_);
    return lastTarget_;
}

std::string DatagramTargets::LastTargetAddress() const {
    std::lock_guard lock(mutex_);
    return lastTargetAddress_;
}

bool DatagramTargets::IsLastTarget(const std::string& text) const {
    std::lock_guard lock(mutex_);
    return text == lastTarget_;
}

DatagramTargets::Saved DatagramTargets::Claim(const std::string& target, const std::string* address) {
    std::lock_guard lock(mutex_);
    Saved saved{lastTarget_, lastTargetAddress_};
    lastTarget_ = target;
    // A null address keeps the stored address; SendDevSetting relies on that when it claims only
    // the MAC.
    if (address) lastTargetAddress_ = *address;
    return saved;
}

void DatagramTargets::Restore(const Saved& saved, const std::string& claimedTarget) {
    std::lock_guard lock(mutex_);
    // Another sender may have claimed it meanwhile; its claim stands.
    if (lastTarget_ != claimedTarget) return;
    lastTarget_ = saved.target;
    lastTargetAddress_ = saved.address;
}

}  // namespace devlink
