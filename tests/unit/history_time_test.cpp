// The --since texts: spans back from now and local dates, and what is refused.
#include "farm/history/history_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

// Pins TZ to UTC for each test so local dates map to fixed second counts. TearDown puts back the
// earlier TZ, or unsets it if none was set.
class HistoryTime : public ::testing::Test {
protected:
    // Local times are read in a zone fixed for the test.
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        if (tz) saved_ = tz;
        setenv("TZ", "UTC", 1);
        // tzset makes the C library re-read TZ after setenv changes it.
        tzset();
    }
    void TearDown() override {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    std::optional<std::string> saved_;
};

TEST_F(HistoryTime, SinceTexts) {
    const std::int64_t now = 1'800'000'000;
    struct Case {
        const char* text;
        std::optional<std::int64_t> expected;
    };
    // Spans in m, h or d count back from now, up to 3650 days. A date may be followed by a time
    // after a blank or a T. Zero spans, signs, other units, impossible calendar values, times
    // before 1970, slashes, surrounding blanks and empty text all give nullopt.
    const Case cases[] = {
        {"24h", now - 24 * 3600},
        {"7d", now - 7 * 86400},
        {"90m", now - 90 * 60},
        {"3650d", now - 3650LL * 86400},
        {"2026-12-17", 1797465600},
        {"2026-12-17 08:30", 1797465600 + 8 * 3600 + 30 * 60},
        {"2026-12-17T08:30:15", 1797465600 + 8 * 3600 + 30 * 60 + 15},
        {"2024-02-29", 1709164800},
        {"3651d", std::nullopt},
        {"0h", std::nullopt},
        {"h", std::nullopt},
        {"24", std::nullopt},
        {"24w", std::nullopt},
        {"-5d", std::nullopt},
        {"+5d", std::nullopt},
        {"99999999d", std::nullopt},
        {"2026-02-30", std::nullopt},
        {"2025-02-29", std::nullopt},
        {"2026-13-01", std::nullopt},
        {"2026-12-17 24:00", std::nullopt},
        {"2026-12-17 08:60", std::nullopt},
        {"2026-12-17 08:30:", std::nullopt},
        {"1969-12-31", std::nullopt},
        {"2026/12/17", std::nullopt},
        {" 24h", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(farm_history::ParseSince(c.text, now), c.expected) << c.text;
    }
}

// Under the test's UTC zone, 61 seconds after midnight prints as 00:01:01.
TEST_F(HistoryTime, StampIsLocalTime) { EXPECT_EQ(farm_history::StampOf(1797465600 + 61), "2026-12-17 00:01:01"); }

}  // namespace
