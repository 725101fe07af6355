#pragma once
// The events of one scan: the miners it listed and the ones it missed, compared with what the
// store knew before it. Pure, so that the rules are tested without a database.
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "farm/history/history_records.h"

namespace farm_history {

// What the store knew before a scan, by MinerState::key.
using KnownStates = std::unordered_map<std::string, MinerState>;

struct MinerChanges {
    std::vector<MinerEvent> events;   // in the order of the scan's rows, then the missed miners by key
    std::vector<MinerState> updated;  // new or changed states to store
};

// A known miner that the scan did not list went offline
// only when `covered` says the scan walked its last address: a scan of one range says nothing
// of the others. `highTemp` is HIGHTEMP in degrees C. Events carry `at` and no ids.
MinerChanges CompareScan(const KnownStates& known, const std::vector<MinerSnapshot>& listed,
                         const std::function<bool(const std::string& ip)>& covered, double highTemp, std::int64_t at);

}  // namespace farm_history
