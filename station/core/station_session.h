#pragma once
// Scoutrel composed once, without widgets: the settings with the command line's overrides
// (never saved), the device list, the datagram station with its dispatcher and listener, the
// board and port tests, the operation thread with its EEPROM modes, and the shutdown order.
// The window and scoutrel-cli drive it; what they must show comes back through a
// `StationObserver`, always called outside the session's locks and possibly on the
// dispatcher or an operation thread.
//
//   station::StationSession session(options);       // reads config.ini
//   if (!session.Start()) ...;                      // the operator has been told why
//   session.Search();
//   session.SendTest(station::StationTest::Board, mac);
//   session.StartE2(station::E2Action::Write, {address, mac}, qr, barcode);
//   session.Shutdown();                             // also done by the destructor
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/cli_options.h"
#include "common/clock.h"
#include "common/ini_profile.h"
#include "common/log_sink.h"
#include "common/prompter.h"
#include "link/datagram_station.h"
#include "link/package_file_server.h"
#include "station/core/address_setting.h"
#include "station/core/alert_player.h"
#include "station/core/api_operations.h"
#include "station/core/blink_thread.h"
#include "station/core/datagram_routes.h"
#include "station/core/device_list.h"
#include "station/core/device_monitor.h"
#include "station/core/e2_serial.h"
#include "station/core/log_file_sink.h"
#include "station/core/report_gate.h"
#include "station/core/station_settings.h"
#include "station/core/upgrade_flow.h"

namespace station {

enum class StationTest { Uart = 0, Led, Mini, Rk, Board };
inline constexpr std::size_t kStationTests = 5;

// What the window shows of the session: which tests await their report, whether the busy
// animation runs, the working serial ports, and how many operation threads are under way.
struct StationState {
    std::array<bool, kStationTests> pending{};
    bool busy = false;
    uint32_t portMask = 0;  // bit 0 = port 1 good
    int operations = 0;
    bool executing = false;  // a shell command awaits its report
    bool blinking = false;
    bool Pending(StationTest t) const { return pending[static_cast<std::size_t>(t)]; }
};

class StationObserver {
public:
    virtual ~StationObserver() = default;
    virtual void ListChanged() {}
    // A search or address-setting reply updated `row`; `shown` is set when the board asked to
    // be shown (mark "f").
    virtual void RowUpdated(std::size_t /*row*/, bool /*added*/, bool /*shown*/) {}
    // The same, by the board's MAC: a row index can be stale by the time a window looks.
    virtual void BoardListed(const std::string& /*mac*/, bool /*added*/, bool /*shown*/) {}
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

// The board an operation works on: address (column 1) and MAC (column 4).
struct BoardTarget {
    std::string address;
    std::string mac;
};

struct StationSessionOptions {
    std::string configPath;
    const common::CliCommon* overrides = nullptr;  // --lang, ports, --timeout
    common::StationLogSink* log = nullptr;         // the pane; required
    common::Prompter* prompter = nullptr;          // start-up messages and refusals
    StationObserver* observer = nullptr;
    const common::Clock* clock = nullptr;
    std::string logFile;  // log.txt; empty: lines marked for the file go nowhere else
    // Tests on loopback: where the sending socket and the listener bind.
    std::optional<std::string> senderBindAddress;
    std::string listenAddress = "0.0.0.0";
    int reportTimeoutMs = 3000;  // how long an EEPROM operation waits for its report
    bool alwaysListen = false;   // the command line listens whatever the station mode
    std::string soundFile = kAlertSoundFile;  // the alert sound, loaded at start
    // How long an upgrade waits for each board's report.
    std::chrono::milliseconds upgradeWait = kUpgradeReportWait;
    std::string changeMacFile = kChangeMacFile;  // the address requests' log
    std::string companionSocket;                 // empty: CompanionSocketPath()
};

class StationSession {
public:
    explicit StationSession(StationSessionOptions options);
    ~StationSession();
    StationSession(const StationSession&) = delete;
    StationSession& operator=(const StationSession&) = delete;

    // The sending socket, the dispatcher and, in service mode or with LISTEN, the listener.
    // False when the sending socket cannot be created (after "UDP套接字创建失败，请检查！"):
    // the station then has no network function. A listener that cannot bind has been
    // reported and leaves the rest running.
    bool Start();
    // Ends the operation threads, then the dispatcher and listener; closes the sockets.
    void Shutdown();

    const StationSettings& settings() const { return settings_; }
    common::IniProfile& ini() { return ini_; }
    StationMode mode() const { return settings_.mode(); }
    common::Lang lang() const { return lang_.get(); }
    // Writes LANG, reads it back and uses it for texts written from now on.
    common::Lang SwitchLanguage(common::Lang lang);
    StationDeviceList& list() { return list_; }
    devlink::DatagramStation& link() { return *link_; }
    bool listening() const { return listening_; }
    common::StationLogSink& log() { return fileLog_; }
    StationState state() const;
    // The alert sound, loaded by Start and released by Shutdown; any thread may play it.
    CWave& alert() { return alert_; }

    // Clears the list and broadcasts the search (by account when one is given). In factory
    // mode every port indicator shows not good again.
    devlink::SendResult Search();
    devlink::SendResult SearchByAccount(const std::string& account);
    // The monitor panel's filter, each value outside 0..255 made -1, saved and applied.
    struct Filter {
        int netmask, ipBegin, ipEnd;
    };
    Filter ApplyAddressFilter(long long netmask, long long ipBegin, long long ipEnd);

    // Sends a test to a board's MAC (or every board's for Mini and RK). A sent test is pending
    // until its report (or, for the serial and LED tests, its time-out). The LED test is
    // pending even when its send failed: only its time-out ends it then.
    devlink::SendResult SendTest(StationTest test, const std::string& target);
    // The serial or LED time-out: true when the test was still pending (it no longer is).
    bool TestTimedOut(StationTest test);
    // Factory mode: every port indicator not good before a serial test.
    void ClearPorts();

    // Set while an upgrade or a pool configuration runs; EEPROM operations refuse to start.
    std::atomic<bool>& busyFlag() { return busyFlag_; }
    void SetBusyAnimation(bool on);

    // The window's checks of an EEPROM button, with this session's busy flag and settings.
    std::optional<E2Refusal> CheckE2(E2Action action, const std::string& qr, const std::string& barcode,
                                     std::size_t rows, std::size_t selected) const;
    // Starts the operation thread in the EEPROM mode (after the thread before it has ended).
    bool StartE2(E2Action action, const BoardTarget& target, const std::string& qr = {},
                 const std::string& barcode = {});
    // Waits until no operation thread runs or is about to (a write's read included).
    bool WaitOperationsDone(std::chrono::milliseconds timeout);
    std::string lastWritten() const;
    // What a read compares with, when it was written by an earlier run (the command line).
    void SetLastWritten(const std::string& text);

    // --- operations over the miner API and the pools (station_operations.cpp) ---
    // Queues a run of `op` on the operation thread over the selected boards in list order, or,
    // with none selected, over every listed board once the operator (or `allConfirmed`) has
    // agreed. The caller has checked it with CheckApiOperation. False once shut down.
    bool StartApiOperation(const ApiOperation& op, std::vector<BoardTarget> selected, bool allConfirmed = false);
    // The pool dialog's rows, saved in POOLS and kept for the next dialog.
    void SavePoolRows(const std::array<PoolRow, 4>& rows);
    struct PoolCounts {
        int successes = 0;
        int failures = 0;
    };
    PoolCounts poolCounts() const { return {poolSuccesses_.load(), poolFailures_.load()}; }
    // Boards of the last miner-API or pool run that failed (no connection, no reply, a reply
    // without what was asked, a refused or unanswered pool configuration).
    int apiFailures() const { return apiFailures_.load(); }

    // Datagram operations. A sent shell command is `executing` until its report or
    // ExecuteTimedOut; the reboot's failure is logged.
    devlink::SendResult SendShellCommand(const std::string& target, const std::string& text);
    bool ExecuteTimedOut();
    devlink::SendResult SendRestart(const std::string& target);
    devlink::SendResult SendReboot(const std::string& target);
    // The blink thread; `selection` is called on it, so it must be safe from any thread.
    bool StartBlink(BlinkThread::Selection selection);
    void StopBlink();
    const BlinkThread& blink() const { return *blink_; }

    // One play of the alert sound (ignored while it plays; nothing without a sound).
    void PlayAlert() { alert_.Play(); }

    // The device monitor. The interval field's value raised to 100 ms and saved as INTERVAL.
    int SaveMonitorInterval(long long fieldValue);
    // Watches the rows listed now, one every intervalMs; false when it cannot start.
    bool StartMonitor(int intervalMs);
    void StopMonitor();
    bool monitoring() const { return monitor_->running(); }

    // The package the file server serves; the server starts with the first package chosen.
    void SetPackage(const std::string& path);
    std::string packagePath() const;
    uint16_t fileServerPort() const { return fileServer_ ? fileServer_->port() : 0; }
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
    friend class Hooks;
    struct Operation {
        E2Action action;
        BoardTarget target;
        std::string qr;
        std::string barcode;
    };
    void RunE2(const Operation& op);
    // Runs `work` on the operation thread after the operations queued before it.
    bool QueueOperation(std::function<void()> work);
    void RunApiOperation(const ApiOperation& op, const std::vector<BoardTarget>& boards, bool everyRow);
    void RunApiOnBoard(const ApiOperation& op, const BoardTarget& board, bool everyRow);
    // False when the run ends (a report that did not come).
    bool RunSetPoolsOnBoard(const ApiOperation& op, const BoardTarget& board, bool everyRow);
    void OnExecuteReport();
    void OperationEnded();
    void SetPending(StationTest test, bool on);
    bool TakePending(StationTest test);
    void NotifyState();
    void OnRecord(const devlink::DevRecord& record, std::size_t length);
    void OnWriteE2(const devlink::DevReport& report, const std::string& timeText);
    void OnReadE2(const devlink::DevReport& report, const std::string& timeText);
    void OnFlagTest(StationTest test, const devlink::MiniTestResult& result);
    void OnBoardTest(const devlink::BoardTestResult& result);
    void OnUart(uint32_t mask);
    void OnLed();
    void Emit(const StationLines& lines) { station::Emit(fileLog_, lines); }

    StationSessionOptions options_;
    common::IniProfile ini_;
    StationSettings settings_;
    common::LanguageFlag lang_;
    StationDeviceList list_;
    ReportGate gate_;  // which reports answer the tests and EEPROM requests under way
    FileCopyLogSink fileLog_;
    common::FixedPrompter silentPrompter_{false};
    CWave alert_;
    std::unique_ptr<devlink::DatagramStation> link_;
    std::unique_ptr<Hooks> hooks_;
    std::unique_ptr<StationDatagramRoutes> routes_;
    bool listening_ = false;
    std::atomic<bool> busyFlag_{false};
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;
    std::condition_variable operationsDone_;
    StationState state_;            // guarded by mutex_
    std::string lastWritten_;       // guarded by mutex_
    Operation lastWrite_;           // guarded by mutex_: what the last write sent, for its report
    std::thread operationThread_;   // guarded by mutex_: the newest; each joins the one before

    std::unique_ptr<BlinkThread> blink_;
    std::atomic<int> poolSuccesses_{0};
    std::atomic<int> poolFailures_{0};
    std::atomic<int> apiFailures_{0};
    std::unique_ptr<DeviceMonitor> monitor_;
    std::unique_ptr<StationUpgrade> upgrade_;
    std::unique_ptr<devlink::PackageFileServer> fileServer_;  // guarded by mutex_ until started
};

}  // namespace station
