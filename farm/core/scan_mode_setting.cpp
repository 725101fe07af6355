/*
 * Reads and writes FASTSWEEP as an integer: only the value 1 selects the fast sweep, and any other
 * value or a missing key gives Specified.
 */
#include "farm/core/scan_mode_setting.h"

namespace farm {

namespace {
constexpr const char* kSection = "COMMON";
}  // namespace

ScanMode StoredScanMode(ConfigStore& config) {
    return config.profile().GetInt(kSection, kFastSweepKey, 0) == 1 ? ScanMode::Fast : ScanMode::Specified;
}

bool StoreScanMode(ConfigStore& config, ScanMode mode) {
    return config.profile().WriteInt(kSection, kFastSweepKey, mode == ScanMode::Fast ? 1 : 0);
}

}  // namespace farm
