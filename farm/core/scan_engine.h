#pragma once
// The network scan: one scan thread walks the checked ranges in order; for every address of a
// range it starts a probe thread (1 ms apart) that runs the status query, and it waits for all
// of them before the next range. When the ranges are done it classifies the list, reads the
// power consumption, reports the number of devices and hands over to the automatic upgrade.
//
// Stopping clears the scanning flag: the range being probed still finishes and the post-scan
// steps still run. The window drives the engine from its own thread; the observer and the
// prompter are called from the window thread and from the scan and probe threads.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/language.h"
#include "common/log_sink.h"
#include "common/prompter.h"
#include "farm/core/classify.h"
#include "farm/core/config_store.h"
#include "farm/core/fast_sweep.h"
#include "farm/core/scan_ranges.h"
#include "farm/core/status_query.h"

namespace farm {

inline constexpr common::BiText kScanCaption{"开始扫描", "Scan"};
inline constexpr common::BiText kStopScanCaption{"停止扫描", "Stop Scanning"};
inline constexpr common::BiText kAddRangeFirst{"请添加扫描网段", "Please add network segment"};
inline constexpr common::BiText kSelectRangeFirst{"请选择要扫描的网段", "Please select the net item you want to scan"};

// What the window shows of a scan (the scan button, the progress bar, the four count labels).
// Calls come from the thread that called Toggle and from the scan and probe threads (Progress
// with the progress lock held); an implementation hands them on to its own thread and never
// calls back into the engine.
class ScanObserver {
public:
    virtual ~ScanObserver() = default;
    virtual void ScanCaption(const std::string& caption) = 0;
    virtual void ScanButtonEnabled(bool enabled) = 0;
    // 0 when a scan starts, then only ever higher, up to 100.
    virtual void Progress(int percent) = 0;
    // After the classification of the scan's rows; CountLabels() gives the label texts.
    virtual void Counts(const ListCounters& counters) = 0;
};

// What the scan button's action did.
enum class ScanToggle {
    Started,
    Stopping,      // the running scan was asked to stop
    Busy,          // a stopped scan is still finishing; nothing was done
    NoRanges,      // the range list is empty (message shown)
    NoneChecked,   // no range is checked (message shown)
    ThreadFailed,  // the scan thread could not be started
};

// How the addresses are read: a probe thread per address, range after range (the default),
// or every checked range at once on one event loop (the fast sweep).
enum class ScanMode { Specified, Fast };

struct ScanOptions {
    std::chrono::microseconds probeSpacing{1000};  // between two probe starts
    int powerParallelism = 256;                    // exchanges in flight in the power pass
    const common::Clock* clock = nullptr;          // time stamps of the classification; null = system
    FastSweepOptions fast;                         // the fast sweep's bounds
};

// A scan that ran to its end (neither stopped nor aborted), as its recorder sees it.
struct ScanRun {
    std::int64_t started = 0;  // seconds since the Unix epoch
    std::int64_t ended = 0;
    std::vector<ScanRange> ranges;  // as the scan was given them
    ListCounters counters;          // of the scan's classification
};

// The address of the interface carrying the default route (lowest metric); empty without one.
std::string LocalAddressFromDefaultRoute();

// "共扫描到%d个设备\r\n" / "%d devices were found\r\n"
std::string FoundDevicesLine(int listed, common::Lang lang);
// The device-count button: the selected devices when there are any, else the listed ones.
std::string DeviceCountLine(int selected, int listed, common::Lang lang);

class ScanEngine {
public:
    ScanEngine(StatusCollection& status, const ConfigStore& config, common::LogSink& log, common::Prompter& prompter,
               ScanObserver& observer, ScanOptions options = {});
    // Stops a running scan and waits for the probes under way; the post-scan steps are left
    // out, since whoever would show their results is going away.
    ~ScanEngine();
    ScanEngine(const ScanEngine&) = delete;
    ScanEngine& operator=(const ScanEngine&) = delete;

    // Found once at start-up. Empty means the PC has no default route: the ranges are probed
    // all the same, only without ARP.
    void SetLocalAddress(std::string address);
    std::string localAddress() const;

    // The mode of the scans started from now on.
    void SetMode(ScanMode mode) { mode_.store(mode); }
    ScanMode mode() const { return mode_.load(); }
    // What the last fast sweep kept to (sockets), for whoever reports on it.
    FastSweepFigures lastSweepFigures() const;

    // Run over the listed devices after a scan when AUTOUPDATE is on; set by the upgrade.
    void SetAutoUpgrade(std::function<void()> upgrade);

    // Run after the classification and the power pass of every scan that ran to its end, on the
    // scan thread, before the automatic upgrade; set by whoever records the farm's history.
    void SetScanRecorder(std::function<void(const ScanRun&)> recorder);

    // The scan button's action, also run by the auto-scan timer and switch: stops a running
    // scan, or starts one over the checked rows of `ranges` (copied; later edits of the list
    // do not change a scan under way). Its messages go through the prompter on the calling
    // thread.
    // `mode` overrides the engine's mode for this scan alone.
    ScanToggle Toggle(const std::vector<ScanRange>& ranges, std::optional<ScanMode> mode = std::nullopt);

    // The stop half of the button alone (for signal handlers and shutdown): true when a scan
    // was under way and has been asked to stop.
    bool RequestStop();
    // The stop of a command-line run on a signal: RequestStop, and the post-scan steps that
    // talk to devices (error analysis, power pass, automatic upgrade) ask no more devices.
    // The devices read so far are still classified.
    bool Abort();

    // The scanning flag: set from a start until the scan is stopped or has finished.
    bool scanning() const { return scanning_.load(); }
    // A scan thread exists that has not finished its post-scan steps.
    bool running() const { return running_.load(); }
    // Blocks until the scan thread (if any) has finished.
    void Wait();

    // The figures of the current or last scan.
    int total() const { return total_.load(); }
    int finished() const;

private:
    void Run(std::vector<ScanRange> ranges);
    void ProbeRange(const ScanRange& range);
    void SweepFast(const std::vector<ScanRange>& ranges);
    void Probe(ProbeSlot& slot, bool withArp);
    void ProbeEnded();
    void PostScan(const std::vector<ScanRange>& ranges);
    void Operation(const std::string& line, bool highlight = false);

    StatusCollection& status_;
    const ConfigStore& config_;
    common::LogSink& log_;
    common::Prompter& prompter_;
    ScanObserver& observer_;
    const ScanOptions options_;

    mutable std::mutex settingsMutex_;  // guards the two below
    std::string localAddress_;
    std::function<void()> autoUpgrade_;
    std::function<void(const ScanRun&)> recorder_;

    std::atomic<bool> scanning_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> shuttingDown_{false};
    std::atomic<bool> aborted_{false};
    std::atomic<int> total_{0};
    std::atomic<ScanMode> mode_{ScanMode::Specified};
    ScanMode runMode_ = ScanMode::Specified;  // of the scan thread's run; set before it starts
    std::int64_t runStarted_ = 0;             // likewise
    FastSweepFigures sweepFigures_;           // guarded by progressMutex_
    SweepAnswered sweepAnswered_;             // the scan thread's alone

    mutable std::mutex progressMutex_;  // the probe-progress lock
    int finished_ = 0;
    int progress_ = 0;

    std::mutex threadMutex_;  // guards thread_ (start and join)
    std::thread thread_;
};

}  // namespace farm
