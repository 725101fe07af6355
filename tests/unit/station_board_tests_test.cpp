// Wording of the Mini, RK and board connectivity results, and the station list's sort keys.
#include <gtest/gtest.h>

#include "station/core/board_tests.h"
#include "station/core/list_sort.h"

namespace {

using common::LineFormat;
using station::StationLine;

// MatchChipCount matches when the count is in the list and otherwise picks an entry to show. With
// {126, 114}, 120 and 100 both show 114 and 130 shows 126; an empty list shows 0.
TEST(BoardTests, ExpectedChipCountLookup) {
    struct Case {
        std::vector<long long> expected;
        long long count;
        bool matched;
        long long shown;
    };
    const Case cases[] = {
        {{126}, 126, true, 126}, {{126, 114}, 120, false, 114}, {{126, 114}, 114, true, 114},
        {{}, 126, false, 0},     {{126, 114}, 130, false, 126}, {{126, 114}, 100, false, 114},
    };
    for (const auto& c : cases) {
        auto m = station::MatchChipCount(c.expected, c.count);
        EXPECT_EQ(m.matched, c.matched) << c.count;
        EXPECT_EQ(m.shown, c.shown) << c.count;
    }
}

TEST(BoardTests, BoardReportLines) {
    // The chip type prints in hex as "1387" and the temperature with two decimals.
    devlink::BoardTestResult r{1, 0x1387, 126, 0, 45.5f, 1};
    EXPECT_EQ(
        station::BoardTestLines(r, {126}),
        (station::StationLines{{"单板连通性测试成功\r\n", LineFormat::Green, true},
                               {"芯片类型：1387 芯片数量：126[126] 温度：45.50\r\n", LineFormat::Default, false}}));
    // When the count misses the list, the bracket shows MatchChipCount's choice. With no faulty
    // position set, the line names count + 1 (121) as the faulty chip.
    r.chipCount = 120;
    EXPECT_EQ(station::BoardTestLines(r, {126, 114})[1].text,
              "芯片类型：1387 芯片数量：120[114] 异常芯片芯片位置：121 温度：45.50\r\n");
    EXPECT_EQ(station::BoardTestLines(r, {})[1].text,
              "芯片类型：1387 芯片数量：120[0] 异常芯片芯片位置：121 温度：45.50\r\n");
    // With a faulty position set and a matching count, that position is printed and the bracket is
    // left out.
    r.firstFaulty = 7;
    EXPECT_EQ(station::BoardTestLines(r, {120})[1].text,
              "芯片类型：1387 芯片数量：120 异常芯片位置：7 温度：45.50\r\n");
    // A failed E2 status turns the heading red, and the count line shows its bracket again.
    r.eepromStatus = 0;
    auto lines = station::BoardTestLines(r, {120});
    EXPECT_EQ(lines[0], (StationLine{"单板测试E2异常\r\n", LineFormat::Red, true}));
    EXPECT_EQ(lines[1].text, "芯片类型：1387 芯片数量：120[120] 异常芯片位置：7 温度：45.50\r\n");
    // A failed result leaves only the red failure heading and drops the count line.
    r.result = 0;
    EXPECT_EQ(station::BoardTestLines(r, {120}),
              (station::StationLines{{"单板连通性测试失败\r\n", LineFormat::Red, true}}));
}

// The status byte has one bit per check. 0xFF passes everything, and 0xFD clears only bit 1, which
// adds the chip-communication line. 0x00 lists all eight faults and turns the detail line red.
TEST(BoardTests, FlagReportLines) {
    using station::FlagTest;
    EXPECT_EQ(station::FlagTestLines(FlagTest::Mini, {1, 0xFF, 72, 0}),
              (station::StationLines{{"测试成功\r\n", LineFormat::Green, true},
                                     {"芯片数量72\r\n", LineFormat::Default, false}}));
    EXPECT_EQ(
        station::FlagTestLines(FlagTest::Rk, {1, 0xFD, 72, 3}),
        (station::StationLines{{"RK测试异常\r\n", LineFormat::Red, true},
                               {"chip通信异常\r\n芯片数量72\r\n第一个异常芯片位置3\r\n", LineFormat::Default, false}}));
    auto failed = station::FlagTestLines(FlagTest::Rk, {0, 0x00, 0, 0});
    EXPECT_EQ(failed[0], (StationLine{"测试失败\r\n", LineFormat::Red, true}));
    EXPECT_EQ(failed[1].format, LineFormat::Red);
    EXPECT_EQ(failed[1].text,
              "算力板Pow good "
              "pin异常\r\nchip通信异常\r\n风扇1异常\r\n风扇2异常\r\n温度采集异常\r\nE2读写异常\r\n按键1异常\r\n按键2异"
              "常\r\n芯片数量0\r\n");
    // UartTestEndLine counts set bits, so 0x07 gives 3. WorkingPortCount looks only at low bits:
    // 0xFFFFFFE0 gives 0 despite 27 set bits above bit 4.
    EXPECT_EQ(station::UartTestEndLine(0x07).text, "串口测试结束3个串口正常\r\n");
    EXPECT_EQ(station::WorkingPortCount(0xFFFFFFE0u), 0);
}

// AddressSortKey puts the first octet in the lowest byte, so keys order by the last octet first
// (0x0900000A below 0x0A000009), and unparsable text sorts last. Run times of equal length compare
// as text, and host names compare without regard to case.
TEST(StationListSort, Keys) {
    EXPECT_LT(station::AddressSortKey("10.0.0.9"), station::AddressSortKey("9.0.0.10"));
    EXPECT_EQ(station::AddressSortKey("1.2.3.4"), 0x04030201u);
    EXPECT_EQ(station::AddressSortKey("not an address"), 0xFFFFFFFFu);
    EXPECT_LT(station::CompareRunTime("9分00秒", "10分00秒"), 0);  // longer text first
    EXPECT_GT(station::CompareRunTime("59秒", "10秒"), 0);
    EXPECT_EQ(station::CompareHostName("Rack", "rACK"), 0);
    EXPECT_FALSE(station::IsSortableColumn(station::kColTemperature));
}

}  // namespace
