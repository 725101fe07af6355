/*
 * Writes each completed scan into the history store, one call at a time under a mutex. The store
 * is opened at Start, or lazily by the next Record if it was never opened or was closed after
 * damage. Record builds snapshots from the rows, then hands the store the scan record, the
 * snapshots, what the scanned ranges cover, and HIGHTEMP. Every failure goes to the operation log
 * through Trouble, which drops a repeat of the same reason until a successful record clears it.
 */
#include "farm/history/history_recorder.h"

#include <chrono>

#include "common/strings.h"
#include "farm/history/scan_snapshot.h"

namespace farm_history {
namespace {

constexpr common::BiText kNotRecorded{"历史记录未保存: %s\r\n", "History not recorded: %s\r\n"};
constexpr common::BiText kMovedAside{
    "历史文件无法使用, 已移至 %s, 新的历史记录从此开始\r\n",
    "The history file could not be used; it was moved to %s and a new history begins\r\n"};

}  // namespace

std::int64_t UnixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

HistoryRecorder::HistoryRecorder(HistorySettings settings, const farm::ConfigStore& config, common::LogSink& log)
    : settings_(std::move(settings)), config_(config), log_(log) {}

bool HistoryRecorder::Start(std::int64_t now) {
    std::lock_guard lock(mutex_);
    return OpenLocked(now);
}

bool HistoryRecorder::OpenLocked(std::int64_t now) {
    // An already open store is reused; only a closed one is opened (and pruned against `now`)
    // again.
    if (store_.open()) return true;
    const OpenOutcome outcome = store_.OpenForWriting(settings_.path, settings_.retentionDays, now);
    // The moved-aside line is logged before the outcome is checked, so an open that moves a file
    // and then still fails logs both lines.
    if (!outcome.movedTo.empty()) {
        log_.Append(common::LogPane::Operation,
                    common::Format(kMovedAside.in(config_.Language()), outcome.movedTo.c_str()), true);
    }
    if (!outcome.ok()) {
        Trouble(settings_.path + ": " + outcome.error);
        return false;
    }
    return true;
}

void HistoryRecorder::Trouble(const std::string& reason) {
    // Compares whole texts: "path: disk full" twice logs once, and any other reason in between
    // logs again.
    if (reason == lastTrouble_) return;
    lastTrouble_ = reason;
    log_.Append(common::LogPane::Operation, common::Format(kNotRecorded.in(config_.Language()), reason.c_str()), true);
}

bool HistoryRecorder::Record(const farm::ScanRun& scan, const std::vector<farm::DeviceRow>& rows) {
    std::lock_guard lock(mutex_);
    // The scan's end time serves as "now" for the retention pruning done on open.
    if (!OpenLocked(scan.ended)) return false;
    const std::vector<MinerSnapshot> listed = SnapshotsOf(rows);
    const RecordOutcome outcome =
        store_.RecordScan(ScanRecordOf(scan.started, scan.ended, scan.ranges, scan.counters, listed), listed,
                          CoveredBy(scan.ranges), config_.Get(farm::IntSetting::HighTemp));
    if (!outcome.ok) {
        // A damaged file was moved aside: the next scan begins a new store. Otherwise the
        // connection stays and the next scan simply tries again.
        if (outcome.damaged) store_.Close();
        Trouble(settings_.path + ": " + outcome.error);
        return false;
    }
    // Clearing after success means the same trouble, if it comes back later, is logged again.
    lastTrouble_.clear();
    return true;
}

}  // namespace farm_history
