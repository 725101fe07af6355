/*
 * Turns the AUTOSCAN and AUTOSCANINTVL settings into timer starts, and each timer tick into the
 * scan button's action on the engine.
 */
#include "farm/core/scan_auto.h"

#include <limits>

namespace farm {

namespace {
constexpr int kDefaultIntervalMinutes = 10;
constexpr long long kMsPerMinute = 60000;
}  // namespace

int AutoScanIntervalMs(int minutes) {
    if (minutes < 1) minutes = kDefaultIntervalMinutes;
    const long long ms = static_cast<long long>(minutes) * kMsPerMinute;
    // The product is taken in long long so it cannot overflow: 10 minutes gives 600000 ms, while
    // 35792 minutes or more is clamped to INT_MAX.
    return ms > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(ms);
}

bool AutoScan::Startup() {
    if (config_.Get(IntSetting::AutoScan) == 0) return false;
    timer_.StartTimer(AutoScanIntervalMs(config_.Get(IntSetting::AutoScanIntvl)));
    return true;
}

void AutoScan::Switch(bool on) {
    config_.WriteAutoScan(on);
    timer_.StopTimer();
    if (!on) return;
    // Toggle re-enables the button itself when it stops with a message; otherwise the end of the
    // scan does.
    observer_.ScanButtonEnabled(false);
    engine_.Toggle(ranges_.rows());
    timer_.StartTimer(AutoScanIntervalMs(config_.Get(IntSetting::AutoScanIntvl)));
}

bool AutoScan::OnTimer() {
    // A tick during a running scan is skipped, since Toggle would otherwise stop that scan.
    if (engine_.running() || upgradeDialogOpen_.load()) return false;
    observer_.ScanButtonEnabled(false);
    return engine_.Toggle(ranges_.rows()) == ScanToggle::Started;
}

}  // namespace farm
