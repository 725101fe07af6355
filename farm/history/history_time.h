#pragma once
// History times as operators read and type them. Stored times are seconds since the Unix
// epoch; they are shown in local time.
//
// The start of a history query as an operator types it: "24h", "7d", "90m" (a span back from
// now), a date "2026-12-17" (its local midnight) or "2026-12-17 08:30" / "2026-12-17T08:30:00".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace farm_history {

// Seconds since the Unix epoch, or nothing for a text of no such form. A span must be
// 1..3650 days long; a date's numbers must form a real time of the years 1970..9999.
std::optional<std::int64_t> ParseSince(std::string_view text, std::int64_t now);

// "%d-%.2d-%.2d %.2d:%.2d:%.2d" in local time.
std::string StampOf(std::int64_t seconds);

}  // namespace farm_history
