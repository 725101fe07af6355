#pragma once
// Where the history lives and how long it keeps: two hidden keys of [COMMON] in config.ini.
// HISTORYDB is the file (relative names are taken from config.ini's folder; missing: history.db
// beside config.ini; present but empty: no history). HISTORYDAYS is the retention in days.
#include <string>

#include "farm/core/config_store.h"

namespace farm_history {

inline constexpr const char* kHistoryDbKey = "HISTORYDB";
inline constexpr const char* kHistoryDaysKey = "HISTORYDAYS";
inline constexpr const char* kHistoryFileName = "history.db";
inline constexpr int kMaxRetentionDays = 3650;

struct HistorySettings {
    std::string path;  // empty: the history is switched off
    int retentionDays = 90;
    bool enabled() const { return !path.empty(); }
};

// A retention outside 1..3650 days gives the default of 90.
HistorySettings HistorySettingsOf(const farm::ConfigStore& config);

}  // namespace farm_history
