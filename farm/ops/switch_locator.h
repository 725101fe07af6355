#pragma once
// The switch port locator as the program holds it: the switch-port table with the MACs the
// walk learns, the position list, and the walk thread started once when the window opens.
// The status collection asks it for the position of an unnamed device.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "common/ini_profile.h"
#include "common/log_sink.h"
#include "farm/core/status_query.h"
#include "farm/ops/position_list.h"
#include "farm/ops/switch_ports.h"
#include "farm/ops/switch_walk.h"

namespace farm_ops {

// The read community (section COMMON) has no built-in value: without it nothing is walked.
inline constexpr const char* kSnmpCommunityKey = "SNMPCOMMUNITY";
// The switches' SNMP port, a hidden [NET] key beside the other port overrides.
inline constexpr const char* kSnmpPortKey = "SNMPPORT";
// The deadline of one switch's walk in seconds, a hidden [NET] key (default 60, 1 to 3600).
inline constexpr const char* kSnmpWalkSecondsKey = "SNMPWALKSECONDS";
inline constexpr long long kMaxWalkSeconds = 3600;

SnmpOptions SnmpOptionsFrom(const common::IniProfile& profile);

class SwitchLocator {
public:
    SwitchLocator() = default;
    ~SwitchLocator() { StopWalk(); }
    SwitchLocator(const SwitchLocator&) = delete;
    SwitchLocator& operator=(const SwitchLocator&) = delete;

    SwitchPortTable& ports() { return ports_; }
    PositionTable& positions() { return positions_; }

    bool LoadSwitchFile(const std::string& path) { return LoadSwitchPortFile(path, ports_); }
    bool LoadPositions(const std::string& path, farm::DeviceTable* fill = nullptr) {
        return LoadPositionList(path, positions_, fill);
    }

    // Starts the walk thread; false (no thread) without a community, with an empty table, or
    // when a walk has already been started.
    bool StartWalk(const SnmpOptions& options, common::LogSink& log);
    // Raises the stop flag and waits for the walk's current request (the library's time-out
    // at worst); nothing is walked afterwards.
    void StopWalk();
    // True once a started walk has ended; waits for that at most `timeout`.
    bool WaitForWalk(std::chrono::milliseconds timeout);

    // The hook of the status collection.
    farm::PositionLookup Lookup();

private:
    SwitchPortTable ports_;
    PositionTable positions_;
    std::atomic<bool> stop_{false};
    std::mutex doneMutex_;
    std::condition_variable doneChanged_;
    bool walkDone_ = false;
    std::thread walker_;
};

}  // namespace farm_ops
