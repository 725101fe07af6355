#include "link/datagram_state.h"

namespace devlink {

void ReportEvent::Set() {
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    cv_.notify_one();
}

void ReportEvent::Reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

bool ReportEvent::Wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, timeout, [&] { return signalled_; })) return false;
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

}  // namespace devlink
