#pragma once
// Where the scan mode is kept: `FASTSWEEP` in section COMMON of config.ini, 1 for the fast
// sweep, anything else (and no key) for the scan a probe thread per address.
#include "farm/core/config_store.h"
#include "farm/core/scan_engine.h"

namespace farm {

inline constexpr const char* kFastSweepKey = "FASTSWEEP";

ScanMode StoredScanMode(ConfigStore& config);
// False when the file could not be written.
bool StoreScanMode(ConfigStore& config, ScanMode mode);

}  // namespace farm
