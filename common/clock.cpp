/*
 * Reads the current local time through the Clock interface, with one shared SystemClock as the
 * default, and formats calendar fields as stamp or date text.
 */
#include "common/clock.h"

#include <cstdio>

namespace common {

std::tm SystemClock::LocalNow() const {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's struct instead of a shared static one.
    localtime_r(&now, &local);
    return local;
}

const Clock& DefaultClock() {
    static const SystemClock clock;
    return clock;
}

std::string StampText(const std::tm& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d-%.2d-%.2d %.2d:%.2d:%.2d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec);
    return buf;
}

std::string DateText(const std::tm& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    return buf;
}

}  // namespace common
