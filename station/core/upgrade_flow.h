#pragma once
// The station's upgrade run: for each board in turn it announces the package with a
// CMD_Upgrade datagram, the board pulls the package from the station's file server and
// reports the result (code 4), which wakes the run for the next board. A board that does not
// report within the wait is shown in a message box, then the run goes on.
//
// The upgrade-in-progress flag is the station's busy flag: set for the whole run, cleared by
// the operator to stop it before its next board, and cleared by the run at its end.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/language.h"
#include "link/datagram_sender.h"
#include "link/datagram_state.h"
#include "station/core/station_lines.h"

namespace station {

// Button 8 upgrades the selected rows, button 5 every row.
enum class UpgradeKind { Selected, All };

inline constexpr std::chrono::milliseconds kUpgradeReportWait{30000};

// The two words a CMD_Upgrade carries: the package size's high and low 32 bits.
std::pair<uint32_t, uint32_t> UpgradeSizeWords(uint64_t size);

// "已选择升级包[%s]\r\n" when the language box is checked, else "Select update package[%s]\r\n".
std::string PackageChosenLine(const std::string& path, bool chineseBox);

// A board of the run: address (column 1) and MAC (column 4) of its row.
struct UpgradeBoard {
    std::string address;
    std::string mac;
};

struct UpgradeHooks {
    // The row's board now; nothing when the row is gone.
    std::function<std::optional<UpgradeBoard>(std::size_t row)> board;
    std::function<void(const StationLines&)> log;
    // The time-out message box; returns once the operator has closed it.
    std::function<void(const std::string& text)> timedOut;
    // The run has ended (the flag is clear again); called before the summary line.
    std::function<void(UpgradeKind)> ended;
    // After the summary: the run is no longer active.
    std::function<void()> finished;
    common::LanguageFlag* lang = nullptr;
};

struct UpgradeCounts {
    int success = 0;
    int failure = 0;
};

class StationUpgrade {
public:
    StationUpgrade(devlink::DatagramSender& sender, devlink::ReportEvent& reportEvent, std::atomic<bool>& inProgress,
                   UpgradeHooks hooks, std::chrono::milliseconds reportWait = kUpgradeReportWait);
    ~StationUpgrade();
    StationUpgrade(const StationUpgrade&) = delete;
    StationUpgrade& operator=(const StationUpgrade&) = delete;

    // Sets the flag, resets the counters and starts the run over `rows` (list order). False
    // when a run is active or the thread cannot start (the flag is then clear).
    bool Start(UpgradeKind kind, const std::string& package, std::vector<std::size_t> rows);
    // Clears the flag: the run ends before its next board (the current wait runs out).
    void Stop();
    // Ends the run at once (shutdown): no box, no further board.
    void Shutdown();

    // The dispatcher's count of each code-4 report.
    void CountResult(bool success);
    UpgradeCounts counts() const;
    // True from Start until the thread has finished its end (summary included).
    bool active() const { return active_.load(); }

private:
    void Run(UpgradeKind kind, const std::string& package, const std::vector<std::size_t>& rows);
    void Log(const std::string& text);

    devlink::DatagramSender& sender_;
    devlink::ReportEvent& reportEvent_;
    std::atomic<bool>& inProgress_;
    UpgradeHooks hooks_;
    std::chrono::milliseconds reportWait_;
    std::atomic<bool> active_{false};
    std::atomic<bool> shutdown_{false};
    std::atomic<int> success_{0};
    std::atomic<int> failure_{0};
    std::mutex mutex_;
    std::thread thread_;  // guarded by mutex_
};

}  // namespace station
