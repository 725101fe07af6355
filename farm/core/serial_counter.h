#pragma once
// The day's serial counter (SN_SERIAL_NUMBER in [SN], its day COUNT_DATE in [DATE] of
// config.ini), shared by every process that uses one config.ini: the window, scripts running
// rigvane-cli, a second window. Every read-modify-write of the two keys happens under one lock
// file beside config.ini and reads the file afresh, and a counter is handed out only after the
// new value is stored: two exports at once never share a serial, and a serial that is burned
// into a device is never one the file does not know.
#include <chrono>
#include <ctime>
#include <string>

#include "farm/core/config_store.h"

namespace farm {

// A counter beyond this is refused rather than wrapped: no factory makes this many devices in
// a day, so a larger value was put there by hand or by a fault.
inline constexpr long long kMaxSerialCounter = 99'999'999;
inline constexpr std::chrono::milliseconds kSerialLockWait{10'000};

struct SerialCounterBlock {
    bool taken = false;
    int first = 0;       // the first counter of the block when taken
    std::string reason;  // why nothing was taken: one line naming the file and the cause
};

// Takes `count` consecutive counters of `today`, after the last one stored for today (0 on
// another day or without a stored one), and stores the last of them on disk before returning.
SerialCounterBlock TakeSerialCounters(ConfigStore& config, const std::tm& today, int count);

// The rule of every export: a stored day other than today (or none) starts the counter over
// at 0. False, with `reason`, when that could not be stored.
bool StartSerialDay(ConfigStore& config, const std::tm& today, std::string& reason);

// The rule at start-up: the stored counter is loaded, a missing day is written, another day
// starts over at 0.
void LoadSerialCounter(ConfigStore& config, const std::tm& today);

}  // namespace farm
