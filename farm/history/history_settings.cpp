/*
 * Reads the history file location and retention from config.ini's [COMMON] section, taking the
 * file as it is on disk now.
 */
#include "farm/history/history_settings.h"

#include <filesystem>

#include "farm/history/history_store.h"

namespace farm_history {

HistorySettings HistorySettingsOf(const farm::ConfigStore& config) {
    HistorySettings s;
    // The profile reads the file as it is now; a const store may still be asked.
    common::IniProfile profile(config.path());
    const std::filesystem::path folder = std::filesystem::path(config.path()).parent_path();
    const std::optional<std::string> stored = profile.Find(farm::kSectionCommon, kHistoryDbKey);
    // Three cases. A missing key gives history.db beside config.ini. A present but empty key
    // leaves `path` empty, which disables history. A relative value is joined to config.ini's
    // folder, so "logs/h.db" beside config.ini becomes that folder's logs/h.db.
    if (!stored) {
        s.path = (folder / kHistoryFileName).string();
    } else if (!stored->empty()) {
        const std::filesystem::path p(*stored);
        s.path = (p.is_absolute() ? p : folder / p).string();
    }
    const long long days = profile.GetInt(farm::kSectionCommon, kHistoryDaysKey, kDefaultRetentionDays);
    // Zero, negative, or above 3650 days falls back to the default rather than being clamped.
    s.retentionDays = days >= 1 && days <= kMaxRetentionDays ? static_cast<int>(days) : kDefaultRetentionDays;
    return s;
}

}  // namespace farm_history
