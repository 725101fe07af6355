#pragma once
// A classified device list as the history sees it: one snapshot per row, the scan's totals,
// and which addresses the scan's ranges walked.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "farm/core/classify.h"
#include "farm/core/config_store.h"
#include "farm/core/device_row.h"
#include "farm/history/history_records.h"

namespace farm_history {

// The key a row's miner is kept under: its MAC in upper case, or its IP when it has none.
std::string MinerKeyOf(const farm::DeviceRow& row);

// The aging state of column 3 in words of either language: "aging", "failed", "success"; any
// other text as it stands. A switch of the window's language is no change of state.
std::string AgingCodeOf(std::string_view column3);

// The row's class as the classification counted it: offline without hashrate, low when the
// hashrate bit of its status word is set (rows of unknown model count as normal, as there).
MinerSnapshot SnapshotOf(const farm::DeviceRow& row);
std::vector<MinerSnapshot> SnapshotsOf(const std::vector<farm::DeviceRow>& rows);

// The scan's row: times, the checked ranges, the counters and the listed hashrate's sum.
ScanRecord ScanRecordOf(std::int64_t started, std::int64_t ended, const std::vector<farm::ScanRange>& ranges,
                        const farm::ListCounters& counters, const std::vector<MinerSnapshot>& listed);

// True for an address inside one of the checked, well-formed ranges.
std::function<bool(const std::string& ip)> CoveredBy(const std::vector<farm::ScanRange>& ranges);

}  // namespace farm_history
