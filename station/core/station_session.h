#pragma once
// Scoutrel composed once, without widgets: the settings with the command line's overrides
// (never saved), the device list, the datagram station with its dispatcher and listener, and
// the parts that work over them: the board tests, the EEPROM operations, the miner-API and
// pool runs, the datagram commands, the device monitor and the upgrade run. The window and
// scoutrel-cli drive it; what they must show comes back through a `StationObserver`, always
// called outside the session's locks and possibly on the dispatcher or an operation thread.
//
//   station::StationSession session(log, prompter, observer, {.configPath = path});
//   if (!session.Start()) ...;                      // the operator has been told why
//   session.Search();
//   session.tests().Send(station::StationTest::Board, mac);
//   session.e2().Start(station::E2Action::Write, {address, mac}, qr, barcode);
//   session.Shutdown();                             // also done by the destructor
//
// Shutdown keeps one order: the monitor (a connect under way ends at once), the upgrade run,
// the operations (a waiting one gives up at once, the ones queued behind it send nothing),
// the blink, the datagram station, the package server, the alert sound.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/ini_profile.h"
#include "common/log_sink.h"
#include "common/prompter.h"
#include "common/setting_overrides.h"
#include "common/wake_fd.h"
#include "link/datagram_station.h"
#include "link/package_file_server.h"
#include "station/core/address_setting.h"
#include "station/core/alert_player.h"
#include "station/core/api_runs.h"
#include "station/core/datagram_routes.h"
#include "station/core/device_list.h"
#include "station/core/device_monitor.h"
#include "station/core/e2_operations.h"
#include "station/core/log_file_sink.h"
#include "station/core/operation_queue.h"
#include "station/core/report_gate.h"
#include "station/core/station_commands.h"
#include "station/core/station_env.h"
#include "station/core/station_settings.h"
#include "station/core/station_status.h"
#include "station/core/station_tests.h"
#include "station/core/upgrade_flow.h"

namespace station {

// What the front end shows of the session. The defaults show nothing.
class StationObserver {
public:
    virtual ~StationObserver() = default;
    virtual void ListChanged() {}
    // A search or address-setting reply updated `row`; `shown` is set when the board asked to
    // be shown (mark "f").
    virtual void RowUpdated(std::size_t /*row*/, bool /*added*/, bool /*shown*/) {}
    // The same, by the board's MAC: a row index can be stale by the time a window looks.
    virtual void BoardListed(const std::string& /*mac*/, bool /*added*/, bool /*shown*/) {}
    // The state (tests pending, busy, ports, operations, shell command, blink) or an upgrade's
    // counts changed.
    virtual void StateChanged() {}
    // The board of the last address setting refused it.
    virtual void SettingRefused(int32_t /*setResult*/, const std::string& /*target*/) {}
    // Every report, before it is acted on.
    virtual void ReportReceived(const devlink::DevReport&) {}
    // The monitor sounded the alert for a board; it ended on its own (no socket).
    virtual void MonitorAlert(const std::string& /*address*/) {}
    virtual void MonitorEnded() {}
    // An upgrade run has ended; its flag is clear and its summary follows.
    virtual void UpgradeEnded(UpgradeKind) {}
};

// An observer that shows nothing, for front ends that only drive.
StationObserver& NoStationObserver();

struct StationSessionOptions {
    std::string configPath;
    common::SettingOverrides overrides;  // --lang and the ports
    const common::Clock* clock = nullptr;
    std::string logFile;  // log.txt; empty: lines marked for the file go nowhere else
    // Tests on loopback: where the sending socket and the listener bind.
    std::optional<std::string> senderBindAddress;
    std::string listenAddress = "0.0.0.0";
    std::chrono::milliseconds reportTimeout{3000};  // how long an EEPROM or pool request waits for its report
    bool alwaysListen = false;                      // the command line listens whatever the station mode
    std::string soundFile = kAlertSoundFile;        // the alert sound, loaded at start
    // How long an upgrade waits for each board's report.
    std::chrono::milliseconds upgradeWait = kUpgradeReportWait;
    std::string changeMacFile = kChangeMacFile;  // the address requests' log
    std::string companionSocket;                 // empty: CompanionSocketPath()
};

class StationSession {
public:
    // `log` is the pane; `prompter` asks the operator (start-up messages and refusals).
    StationSession(common::StationLogSink& log, common::Prompter& prompter,
                   StationObserver& observer = NoStationObserver(), StationSessionOptions options = {});
    ~StationSession();
    StationSession(const StationSession&) = delete;
    StationSession& operator=(const StationSession&) = delete;

    // The sending socket, the dispatcher and, in service mode or with LISTEN, the listener.
    // False when the sending socket cannot be created (after "UDP套接字创建失败，请检查！"):
    // the station then has no network function. A listener that cannot bind has been
    // reported and leaves the rest running.
    bool Start();
    // In the order above; idempotent.
    void Shutdown();

    // --- parts -------------------------------------------------------------------------------
    const StationSettings& settings() const { return settings_; }
    common::IniProfile& ini() { return ini_; }
    StationMode mode() const { return settings_.mode(); }
    common::Lang lang() const { return lang_.get(); }
    StationDeviceList& list() { return list_; }
    devlink::DatagramStation& link() { return *link_; }
    bool listening() const { return listening_; }
    // The pane with log.txt behind it.
    common::StationLogSink& log() { return fileLog_; }
    StationState state() const { return status_.Get(); }
    // The alert sound, loaded by Start and released by Shutdown; any thread may play it.
    CWave& alert() { return alert_; }
    StationTests& tests() { return tests_; }
    E2Operations& e2() { return e2_; }
    ApiRuns& apiRuns() { return apiRuns_; }
    StationCommands& commands() { return commands_; }
    // Set while an upgrade or a pool configuration runs; EEPROM operations refuse to start.
    std::atomic<bool>& busyFlag() { return busyFlag_; }

    // --- steps -------------------------------------------------------------------------------
    // Writes LANG, reads it back and uses it for texts written from now on.
    common::Lang SwitchLanguage(common::Lang lang);
    // Clears the list and broadcasts the search (by account when one is given). In factory
    // mode every port indicator shows not good again.
    devlink::SendResult Search();
    devlink::SendResult SearchByAccount(const std::string& account);
    // The monitor panel's filter, each value outside 0..255 made -1, saved and applied.
    struct Filter {
        int netmask, ipBegin, ipEnd;
    };
    Filter ApplyAddressFilter(long long netmask, long long ipBegin, long long ipEnd);
    void SetBusyAnimation(bool on);
    // Waits until no operation runs or is queued (a write's read-back included).
    bool WaitOperationsDone(std::chrono::milliseconds timeout) { return operations_.WaitDone(timeout); }
    // The pool dialog's rows, saved in POOLS and kept for the next dialog.
    void SavePoolRows(const std::array<PoolRow, 4>& rows);

    // The device monitor. The interval field's value raised to 100 ms and saved as INTERVAL.
    int SaveMonitorInterval(long long fieldValue);
    // Watches the rows listed now, one every `interval` (never below 100 ms); false when it
    // cannot start.
    bool StartMonitor(std::chrono::milliseconds interval);
    void StopMonitor() { monitor_->Stop(); }
    bool monitoring() const { return monitor_->running(); }

    // The package the file server serves; the server starts with the first package chosen.
    void SetPackage(const std::string& path);
    std::string packagePath() const;
    uint16_t fileServerPort() const;
    // An upgrade of the given rows (list order); false when a run is active or cannot start.
    bool StartUpgrade(UpgradeKind kind, std::vector<std::size_t> rows);
    // The operator's stop: no further board.
    void StopUpgrade() { upgrade_->Stop(); }
    // From the start of a run until its summary has been written.
    bool upgradeActive() const { return upgrade_->active(); }
    UpgradeCounts upgradeCounts() const { return upgrade_->counts(); }

    // Broadcasts the address setting; when sent, logs the MAC to changeMac.txt and notifies
    // the companion address tool. A setting with AddressSettingRefusal is refused unsent.
    devlink::SendResult SetAddress(const AddressSetting& setting);

private:
    class Hooks;
    void OnRecord(const devlink::DevRecord& record, std::size_t length);

    common::Prompter& prompter_;
    StationObserver& observer_;
    StationSessionOptions options_;
    common::IniProfile ini_;
    StationSettings settings_;
    common::LanguageFlag lang_;
    StationDeviceList list_;
    ReportGate gate_;
    FileCopyLogSink fileLog_;
    CWave alert_;
    std::unique_ptr<devlink::DatagramStation> link_;
    std::atomic<bool> busyFlag_{false};
    std::atomic<bool> stopping_{false};
    common::WakeFd stopWake_;  // woken by Shutdown
    bool listening_ = false;

    StationStatus status_;
    OperationQueue operations_;
    StationEnv env_;
    StationTests tests_;
    E2Operations e2_;
    ApiRuns apiRuns_;
    StationCommands commands_;
    std::unique_ptr<DeviceMonitor> monitor_;
    std::unique_ptr<StationUpgrade> upgrade_;
    std::unique_ptr<Hooks> hooks_;
    std::unique_ptr<StationDatagramRoutes> routes_;

    mutable std::mutex serverMutex_;
    std::unique_ptr<devlink::PackageFileServer> fileServer_;  // guarded by serverMutex_
};

}  // namespace station
