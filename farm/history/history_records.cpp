/*
 * Maps each EventKind to its stable name and back, using one table indexed by the enum's numeric
 * value.
 */
#include "farm/history/history_records.h"

#include <array>

namespace farm_history {
namespace {

constexpr std::array<const char*, kEventKindCount> kNames{"appeared", "offline", "back",   "low",    "recovered",
                                                          "aging",    "hot",     "cooled", "address"};

}  // namespace

const char* EventKindName(EventKind kind) {
    const int n = static_cast<int>(kind);
    // A value outside 0 to 8 gives an empty name instead of reading past the table.
    return n >= 0 && n < kEventKindCount ? kNames[static_cast<std::size_t>(n)] : "";
}

// Exact, case-sensitive linear search over the nine names; "Hot" or an unknown name gives nullopt.
std::optional<EventKind> EventKindOfName(std::string_view name) {
    for (int n = 0; n < kEventKindCount; ++n) {
        if (name == kNames[static_cast<std::size_t>(n)]) return static_cast<EventKind>(n);
    }
    return std::nullopt;
}

}  // namespace farm_history
