#pragma once
// The auto scan: the window's auto-scan timer repeats the scan every AUTOSCANINTVL minutes while AUTOSCAN is on.
// The window owns the timer itself; this class decides when it runs and what a tick does.
#include <atomic>

#include "farm/core/config_store.h"
#include "farm/core/scan_engine.h"
#include "farm/core/scan_ranges.h"

namespace farm {

// The window's auto-scan timer.
class ScanTimer {
public:
    virtual ~ScanTimer() = default;
    virtual void StartTimer(int intervalMs) = 0;  // (re)starts a repeating timer
    virtual void StopTimer() = 0;
};

// AUTOSCANINTVL minutes as the timer's interval. A value below 1 (a damaged file) would make
// the timer fire without pause, so it is taken as the default of 10 minutes.
int AutoScanIntervalMs(int minutes);

class AutoScan {
public:
    AutoScan(ConfigStore& config, ScanEngine& engine, const ScanRangeList& ranges, ScanTimer& timer,
             ScanObserver& observer)
        : config_(config), engine_(engine), ranges_(ranges), timer_(timer), observer_(observer) {}

    // At start-up: starts the timer when AUTOSCAN is on. Returns the state of the auto-scan box.
    bool Startup();

    // The auto-scan box switched, or the settings dialog saved: stores AUTOSCAN; switched on, runs the
    // scan button's action at once (which stops a scan under way) and restarts the timer.
    void Switch(bool on);

    // The timer's tick: starts a scan unless one is running or the upgrade dialog is open.
    // Returns true when a scan was started.
    bool OnTimer();

    void SetUpgradeDialogOpen(bool open) { upgradeDialogOpen_.store(open); }

private:
    ConfigStore& config_;
    ScanEngine& engine_;
    const ScanRangeList& ranges_;
    ScanTimer& timer_;
    ScanObserver& observer_;
    std::atomic<bool> upgradeDialogOpen_{false};
};

}  // namespace farm
