/*
 * Runs one walk of the switch-port table on a worker thread that reports its end through a flag
 * under a mutex and a condition variable; the stop flag is never cleared, so after StopWalk no
 * StartWalk succeeds.
 */
#include "farm/ops/switch_locator.h"

#include <algorithm>

#include "farm/core/config_store.h"

namespace farm_ops {

SnmpOptions SnmpOptionsFrom(const common::IniProfile& profile) {
    SnmpOptions options;
    options.community = profile.GetString(farm::kSectionCommon, kSnmpCommunityKey, "", 255);
    const long long port = profile.GetInt(farm::kSectionNet, kSnmpPortKey, kDefaultSnmpPort);
    // A port outside 1 to 65535, such as 70000, falls back to the default; the walk time is
    // clamped, so 0 becomes 1 and 9999 becomes 3600.
    options.port = port >= 1 && port <= 65535 ? static_cast<std::uint16_t>(port) : kDefaultSnmpPort;
    const long long seconds = profile.GetInt(farm::kSectionNet, kSnmpWalkSecondsKey, kDefaultWalkDeadline.count());
    options.deadline = std::chrono::seconds(std::clamp<long long>(seconds, 1, kMaxWalkSeconds));
    return options;
}

void SwitchLocator::StopWalk() {
    stop_.store(true);
    if (walker_.joinable()) walker_.join();
}

bool SwitchLocator::StartWalk(const SnmpOptions& options, common::LogSink& log) {
    if (walker_.joinable() || stop_.load() || options.community.empty() || ports_.Size() == 0) return false;
    // The log is held by reference and must outlive the thread, which the destructor's StopWalk
    // joins.
    walker_ = std::thread([this, options, &log] {
        WalkSwitches(ports_, options, log, &stop_);
        {
            std::lock_guard lock(doneMutex_);
            walkDone_ = true;
        }
        doneChanged_.notify_all();
    });
    return true;
}

bool SwitchLocator::WaitForWalk(std::chrono::milliseconds timeout) {
    std::unique_lock lock(doneMutex_);
    return doneChanged_.wait_for(lock, timeout, [this] { return walkDone_; });
}

farm::PositionLookup SwitchLocator::Lookup() {
    // The lookup holds this, so it must not be called once the locator is gone.
    return [this](const std::string& mac) { return ports_.PositionOf(mac); };
}

}  // namespace farm_ops
