#pragma once
// Rigvane composed once, without widgets: the settings with their command-line layer, the
// device table, the scan ranges, the datagram station with the farm's routes, the status
// collection, the scan engine with its auto scan, and the workers of single-row commands.
// The window and rigvane-cli are two front ends over it: each gives it a log sink, a prompter
// and an observer, and drives the steps its buttons and timers stand for.
//
// Shutdown keeps one order: the scan (its probes end at their own time-outs; an automatic
// upgrade stops after its device), the upgrades (a manual campaign after its device, then the
// file server), then the datagram station (its threads are woken, then joined), then the row
// workers (their exchanges end at their time-outs). Every wait is bounded by what it waits for; the front end
// answers its open questions first, so that nothing waits on an operator who has gone.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/log_sink.h"
#include "common/prompter.h"
#include "common/worker_set.h"
#include "farm/core/config_store.h"
#include "farm/core/datagram_routes.h"
#include "farm/core/device_table.h"
#include "farm/core/scan_auto.h"
#include "farm/core/scan_engine.h"
#include "farm/core/scan_ranges.h"
#include "farm/core/status_query.h"
#include "farm/core/upgrade_service.h"
#include "farm/history/history_recorder.h"
#include "farm/ops/device_naming.h"
#include "farm/ops/operation_env.h"
#include "farm/ops/switch_locator.h"

namespace devlink {
class DatagramStation;
}

namespace farm_app {

// What a front end shows of the session: the scan button's caption and state, the progress,
// the counts, and the auto-scan timer it owns. Calls come from the thread that drove a step
// and from the scan and probe threads; an implementation hands them on to its own thread and
// never calls back into the session. The defaults show nothing.
class RigvaneObserver : public farm::ScanObserver, public farm::ScanTimer {
public:
    void ScanCaption(const std::string&) override {}
    void ScanButtonEnabled(bool) override {}
    void Progress(int) override {}
    void Counts(const farm::ListCounters&) override {}
    void StartTimer(int) override {}
    void StopTimer() override {}
};

enum class FrontEnd {
    Window,       // window-start settings, datagram station, auto scan
    CommandLine,  // the settings alone; nothing is written, no datagram port is taken
};

struct RigvaneSessionOptions {
    FrontEnd frontEnd = FrontEnd::Window;
    // Where the datagram socket binds; the default route's address when not given.
    std::optional<std::string> senderBindAddress;
    std::string listenAddress = "0.0.0.0";
    // The PC's address as the range dialog and the scan see it; the default route's address
    // when not given.
    std::optional<std::string> localAddress;
    const common::Clock* clock = nullptr;  // the system clock when null
    // Where the window's package file server listens (on the file-server port).
    std::string fileServerAddress = "0.0.0.0";
    // Completed scans go into the farm history (history.db unless HISTORYDB says otherwise).
    bool recordHistory = false;
};

struct SessionStart {
    bool senderOpen = false;  // false: the datagram socket could not be made
    bool autoScan = false;    // the auto-scan box's state
};

// What RigvaneSession::SweepNow did.
struct SweepReport {
    farm::ScanToggle toggle = farm::ScanToggle::Busy;  // Started when the sweep ran
    farm::ListCounters counters;                       // after the sweep's classification
    int devices = 0;                                   // rows listed
    double seconds = 0;                                // wall time of the sweep and its post-scan steps
    bool swept() const { return toggle == farm::ScanToggle::Started; }
};

// Code of a single-row command of the list's context menu.
enum class RowCommand { RestartMiner = 0, Reboot = 1 };

class RigvaneSession {
public:
    // `config` has had its program-start load and carries the command line's overrides.
    RigvaneSession(farm::ConfigStore& config, common::LogSink& log, common::Prompter& prompter,
                   RigvaneObserver& observer, RigvaneSessionOptions options = {});
    ~RigvaneSession();
    RigvaneSession(const RigvaneSession&) = delete;
    RigvaneSession& operator=(const RigvaneSession&) = delete;

    // The window's start: the datagram socket, the window-start settings and ranges, the auto
    // scan, then the dispatcher and the listener. The command line's: the settings and ranges.
    SessionStart Start();
    // Scan, station, row workers, in this order; later steps do nothing. Idempotent.
    void Shutdown();

    // --- parts -------------------------------------------------------------------------------
    farm::ConfigStore& config() { return config_; }
    farm::DeviceTable& table() { return table_; }
    farm::ScanRangeList& ranges() { return ranges_; }
    // Null for the command line.
    devlink::DatagramStation* station() { return station_.get(); }
    // Where the naming dialog keeps its session while it is open.
    farm_ops::NamingSlot& namingSlot() { return namingSlot_; }
    // The package file server (listening for the window only) and the upgrade campaigns,
    // the automatic one after every scan with AUTOUPDATE on.
    farm::UpgradeService& upgrades() { return *upgrades_; }
    common::LogSink& log() { return log_; }
    common::Prompter& prompter() { return prompter_; }
    const common::Clock& clock() const { return clock_; }
    const std::string& localAddress() const { return localAddress_; }
    // Every port, the command line's overrides included.
    common::NetPorts ports() const { return config_.Ports(); }
    // The switch-port table, the position list and the switch walk. Start loads both files;
    // the window's start also walks the switches once, in the background.
    farm_ops::SwitchLocator& locator() { return locator_; }
    // Where the farm history is kept (its path is empty when it is switched off), whether or
    // not this session records into it.
    farm_history::HistorySettings historySettings() const;
    // What an operation run works with; `prompter` is the asking dialog's own.
    farm_ops::OperationEnv OperationEnv(common::Prompter& prompter, std::string logFolder = {});

    // --- steps -------------------------------------------------------------------------------
    // The scan button: stops a running scan or starts one over the checked ranges.
    farm::ScanToggle ToggleScan();
    // A scan over the given ranges instead of the list's (the command line's).
    farm::ScanToggle Scan(const std::vector<farm::ScanRange>& ranges);
    // The stop half of the button alone (signals): true when a scan was asked to stop.
    bool RequestScanStop();
    // The stop of a command-line run on a signal: the scan stops and the post-scan steps ask
    // no more devices (see ScanEngine::Abort).
    bool AbortScan();
    // Blocks until the scan thread, if any, has finished its post-scan steps.
    void WaitScan();
    bool scanning() const;
    // What the last fast sweep kept to and read twice (zeros before the first).
    farm::FastSweepFigures lastSweepFigures() const;
    // The auto-scan timer's tick; true when it started a scan.
    bool OnAutoScanTimer();
    // The auto-scan box, and the settings dialog's OK.
    void SwitchAutoScan(bool on);
    // The upgrade dialog holds the auto scan off while it is open.
    void SetUpgradeDialogOpen(bool open);

    // How scans read the addresses; Start applies the stored FASTSWEEP setting.
    void SetScanMode(farm::ScanMode mode);
    farm::ScanMode scanMode() const;
    // Sweeps `ranges` now, fast, into the device table (which it replaces), with the progress
    // and counts going to the observer, and returns when the sweep and its classification are
    // done. Refused (Busy) while another scan runs; a running scan is never stopped by it.
    SweepReport SweepNow(const std::vector<farm::ScanRange>& ranges);

    void SetModelFilter(const std::string& text);
    std::string ModelFilter() const;

    // Classification without the error analysis (after a sort or a settings change); the new
    // counts go to the observer too.
    farm::ListCounters Reclassify();
    farm::ListCounters counters() const;
    // The position list chosen in the settings: it replaces the device list too, which is
    // classified with the error analysis of unknown models. False when the file cannot be read.
    bool LoadAllDevices(const std::string& path);

    // A click on a row: the board blinks (a failed send is only traced).
    void Blink(int row);
    // Restart or reboot one listed row on a worker of its own; false after shutdown.
    bool RunRowCommand(int row, RowCommand command);
    // A device name reported by datagram: every row with this MAC shows it.
    void ApplyDeviceName(const std::string& mac, const std::string& name);

private:
    class Relay;
    void StartHistory();
    class Hooks;

    farm::ConfigStore& config_;
    common::LogSink& log_;
    common::Prompter& prompter_;
    RigvaneObserver& observer_;
    const RigvaneSessionOptions options_;
    const common::Clock& clock_;
    std::string localAddress_;

    farm::DeviceTable table_;
    farm::ScanRangeList ranges_;
    farm_ops::NamingSlot namingSlot_;
    std::unique_ptr<farm::UpgradeService> upgrades_;  // outlives the scan and the datagram hooks

    mutable std::mutex countersMutex_;
    farm::ListCounters counters_;

    std::unique_ptr<Relay> relay_;
    // Before the status collection, whose position lookup reads it.
    farm_ops::SwitchLocator locator_;
    farm::StatusCollection status_;
    std::unique_ptr<farm::ScanEngine> engine_;
    std::unique_ptr<farm::AutoScan> auto_;
    // Made at Start when the session records; used by the scan thread.
    std::unique_ptr<farm_history::HistoryRecorder> history_;

    std::unique_ptr<devlink::DatagramStation> station_;
    std::unique_ptr<Hooks> hooks_;
    std::unique_ptr<farm::FarmDatagramRoutes> routes_;

    common::WorkerSet rowWorkers_;  // the single-row commands
    std::atomic<bool> shutDown_{false};
};

}  // namespace farm_app
