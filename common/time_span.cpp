/*
 * Turns seconds into text in the largest unit reached, lower units padded to two digits; both
 * forms share SpanText and differ only in their formats.
 */
#include "common/time_span.h"

#include "common/strings.h"

namespace common {
namespace {

struct SpanFormats {
    const char* sec;
    const char* min;
    const char* hour;
    const char* day;
};

std::string SpanText(long long s, const SpanFormats& f) {
    if (s < 0) return {};
    // 90061 seconds gives d 1, h 1, m 1, r 1, so "1D01H01M01S".
    const long long d = s / 86400, h = s / 3600 % 24, m = s / 60 % 60, r = s % 60;
    if (s < 60) return Format(f.sec, r);
    if (s < 3600) return Format(f.min, s / 60, r);
    if (s < 86400) return Format(f.hour, s / 3600, m, r);
    return Format(f.day, d, h, m, r);
}

}  // namespace

std::string TimeSpanText(long long seconds) {
    return SpanText(seconds, {"%lldS", "%lldM%02lldS", "%lldH%02lldM%02lldS", "%lldD%02lldH%02lldM%02lldS"});
}

std::string TimeSpanTextCn(long long seconds) {
    return SpanText(seconds, {"%lld秒", "%lld分%02lld秒", "%lld时%02lld分%02lld秒", "%lld天%02lld时%02lld分%02lld秒"});
}

}  // namespace common
