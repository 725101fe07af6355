#pragma once
// What the farm history keeps: one record per completed scan, the last known state of every
// miner, and one event per change of that state. Times are seconds since the Unix epoch.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace farm_history {

// A completed scan with the list counters of its classification.
struct ScanRecord {
    std::int64_t id = 0;  // given by the store
    std::int64_t started = 0;
    std::int64_t ended = 0;
    std::string ranges;  // the scanned ranges, blank-separated
    int found = 0;
    int normal = 0;
    int low = 0;
    int offline = 0;
    double hashrate = 0;  // GH/s, the listed miners' sum
    bool operator==(const ScanRecord&) const = default;
};

enum class MinerClass : int { Normal = 0, Low = 1, Offline = 2 };

// One listed miner as a scan saw it.
struct MinerSnapshot {
    std::string key;  // the MAC (upper case), or the IP when there is none
    std::string ip;
    MinerClass minerClass = MinerClass::Normal;
    std::string aging;                  // the aging state: "aging", "failed", "success" or the cell's text
    std::optional<double> temperature;  // the highest reading
    double hashrate = 0;                // GH/s
};

// What the store remembers of a miner between scans (and programs).
struct MinerState {
    std::string key;
    std::string ip;
    MinerClass minerClass = MinerClass::Normal;
    std::string aging;
    bool hot = false;  // above HIGHTEMP when last listed
    bool operator==(const MinerState&) const = default;
};

enum class EventKind : int {
    Appeared = 0,
    WentOffline = 1,
    CameBack = 2,
    BecameLow = 3,
    Recovered = 4,
    AgingChanged = 5,
    TempHigh = 6,    // rose above HIGHTEMP
    TempNormal = 7,  // fell back to HIGHTEMP or below
    AddressChanged = 8,
};
inline constexpr int kEventKindCount = 9;

// Stable names for files, the command line and filters: "appeared", "offline", "back", "low",
// "recovered", "aging", "hot", "cooled", "address".
const char* EventKindName(EventKind kind);
std::optional<EventKind> EventKindOfName(std::string_view name);

struct MinerEvent {
    std::int64_t id = 0;  // given by the store
    std::int64_t at = 0;
    std::int64_t scanId = 0;
    std::string key;
    std::string ip;
    EventKind kind = EventKind::Appeared;
    std::string before;  // the old value where the kind has one (aging text, address)
    std::string after;
    double hashrate = 0;  // the miner's GH/s when the change was seen
    bool operator==(const MinerEvent&) const = default;
};

}  // namespace farm_history
