#pragma once
// The session's writer of the history: opened (and pruned) at the session's start, it records
// each completed scan. Trouble never reaches the scan: a store that cannot be opened or written
// (read-only folder, full disk, a lock held too long) costs one log line, and the next scan
// tries again. The line is not repeated while the same trouble lasts.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/log_sink.h"
#include "farm/core/classify.h"
#include "farm/core/config_store.h"
#include "farm/core/device_row.h"
#include "farm/core/scan_engine.h"
#include "farm/history/history_settings.h"
#include "farm/history/history_store.h"

namespace farm_history {

// Seconds since the Unix epoch, now.
std::int64_t UnixNow();

class HistoryRecorder {
public:
    // `config` gives HIGHTEMP and the language of the log lines at each record.
    HistoryRecorder(HistorySettings settings, const farm::ConfigStore& config, common::LogSink& log);

    // Opens the store and prunes it; false (after one line) when it cannot be opened now.
    bool Start(std::int64_t now);
    // Called on the scan thread with the scan's classified rows; true when it was recorded.
    bool Record(const farm::ScanRun& scan, const std::vector<farm::DeviceRow>& rows);

    const HistorySettings& settings() const { return settings_; }

private:
    bool OpenLocked(std::int64_t now);
    void Trouble(const std::string& reason);

    const HistorySettings settings_;
    const farm::ConfigStore& config_;
    common::LogSink& log_;
    std::mutex mutex_;  // one record at a time; guards the two below
    HistoryStore store_;
    std::string lastTrouble_;
};

}  // namespace farm_history
