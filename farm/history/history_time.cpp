/*
 * Converts between the times operators type or read and seconds since the Unix epoch. ParseSince
 * tries a span back from `now` first and only then a local calendar time; both rest on Number,
 * which takes plain digits alone. StampOf goes the other way through localtime_r and the common
 * stamp format.
 */
#include "farm/history/history_time.h"

#include <ctime>

#include "common/clock.h"

namespace farm_history {
namespace {

// 3650 days, 315,360,000 seconds, is the longest span Span accepts.
constexpr std::int64_t kMaxSpanSeconds = 3650LL * 86400;

// Digits only, at most `maxDigits` of them; nothing for anything else.
std::optional<int> Number(std::string_view text, std::size_t maxDigits) {
    // With at most seven digits n stays below 10,000,000, so the int cannot overflow; a sign,
    // blank or dot is refused.
    if (text.empty() || text.size() > maxDigits) return std::nullopt;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

std::optional<std::int64_t> Span(std::string_view text) {
    if (text.size() < 2) return std::nullopt;
    const char unit = text.back();
    // The last character picks the unit and the rest must be digits: "24h" gives 24 * 3600 =
    // 86,400, while a date such as "2026-12-17" ends in a digit, gets scale 0 and is left to
    // LocalTime.
    const std::int64_t scale = unit == 'm' ? 60 : unit == 'h' ? 3600 : unit == 'd' ? 86400 : 0;
    const std::optional<int> n = Number(text.substr(0, text.size() - 1), 7);
    if (scale == 0 || !n || *n == 0) return std::nullopt;
    // The int is widened to 64 bits by scale, so even 9,999,999 days does not overflow before the
    // cap refuses it.
    const std::int64_t seconds = *n * scale;
    if (seconds > kMaxSpanSeconds) return std::nullopt;
    return seconds;
}

std::optional<std::int64_t> LocalTime(std::string_view text) {
    // YYYY-MM-DD, then optionally ' ' or 'T' and HH:MM[:SS]
    if (text.size() != 10 && text.size() != 16 && text.size() != 19) return std::nullopt;
    if (text[4] != '-' || text[7] != '-') return std::nullopt;
    const auto year = Number(text.substr(0, 4), 4);
    const auto month = Number(text.substr(5, 2), 2);
    const auto day = Number(text.substr(8, 2), 2);
    std::optional<int> hour = 0, minute = 0, second = 0;
    if (text.size() > 10) {
        if ((text[10] != ' ' && text[10] != 'T') || text[13] != ':') return std::nullopt;
        hour = Number(text.substr(11, 2), 2);
        minute = Number(text.substr(14, 2), 2);
        if (text.size() == 19) {
            if (text[16] != ':') return std::nullopt;
            second = Number(text.substr(17, 2), 2);
        }
    }
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (*year < 1970 || *month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 ||
        *second > 59) {
        return std::nullopt;
    }
    std::tm tm{};
    tm.tm_year = *year - 1900;
    tm.tm_mon = *month - 1;
    tm.tm_mday = *day;
    tm.tm_hour = *hour;
    tm.tm_min = *minute;
    tm.tm_sec = *second;
    // -1 lets mktime decide whether daylight saving applies at that local time.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    // mktime moves 31 February to March: such a date is refused, not reinterpreted.
    if (t == static_cast<std::time_t>(-1) || tm.tm_mday != *day || tm.tm_mon != *month - 1) return std::nullopt;
    return static_cast<std::int64_t>(t);
}

}  // namespace

std::optional<std::int64_t> ParseSince(std::string_view text, std::int64_t now) {
    if (auto span = Span(text)) return now - *span;
    return LocalTime(text);
}

std::string StampOf(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    return common::StampText(tm);
}

}  // namespace farm_history
