#include "common/time_span.h"

#include <cstdio>

namespace common {
namespace {

std::string Format(long long s, const char* sec, const char* min, const char* hour, const char* day) {
    if (s < 0) return {};
    char buf[96];
    const long long d = s / 86400, h = s / 3600 % 24, m = s / 60 % 60, r = s % 60;
    if (s < 60) {
        std::snprintf(buf, sizeof buf, sec, r);
    } else if (s < 3600) {
        std::snprintf(buf, sizeof buf, min, s / 60, r);
    } else if (s < 86400) {
        std::snprintf(buf, sizeof buf, hour, s / 3600, m, r);
    } else {
        std::snprintf(buf, sizeof buf, day, d, h, m, r);
    }
    return buf;
}

}  // namespace

std::string TimeSpanText(long long seconds) {
    return Format(seconds, "%lldS", "%lldM%02lldS", "%lldH%02lldM%02lldS", "%lldD%02lldH%02lldM%02lldS");
}

std::string TimeSpanTextCn(long long seconds) {
    return Format(seconds, "%lld秒", "%lld分%02lld秒", "%lld时%02lld分%02lld秒",
                  "%lld天%02lld时%02lld分%02lld秒");
}

}  // namespace common
