/*
 * Checks the device row's column table, one Chinese and one English header plus a width per
 * column, and the free helpers that read cell texts: running time in hours, the leading hex status
 * word of the error-code column and the text built from it, the largest chip count, and detection
 * of an unknown model. Each test walks a table of inputs against expected results, and no call
 * depends on another.
 */
#include "farm/core/device_row.h"

#include <gtest/gtest.h>

#include <iterator>

namespace {

TEST(DeviceRow, ColumnsHaveBothHeadersAndWidths) {
    EXPECT_STREQ(farm::ColumnHeader(farm::kColHashrate, common::Lang::Cn), "算力(G)");
    EXPECT_STREQ(farm::ColumnHeader(farm::kColHashrate, common::Lang::En), "Hashrate(G)");
    EXPECT_STREQ(farm::ColumnHeader(farm::kColPowerConsumption, common::Lang::En), "PowerConsumption");
    EXPECT_EQ(farm::kDeviceColumns[farm::kColTemp].width, 150);
    EXPECT_EQ(farm::kDeviceColumns[farm::kColPll].width, 160);
    for (const auto& c : farm::kDeviceColumns) {
        // A terminator as the first character would mean an empty header.
        EXPECT_NE(*c.header.cn, '\0');
        EXPECT_NE(*c.header.en, '\0');
        EXPECT_GT(c.width, 0);
    }
}

TEST(DeviceRow, EveryColumnHasItsHeaderPairAndWidth) {
    struct Column {
        int number;
        const char* cn;
        const char* en;
        int width;
    };
    const Column columns[] = {
        {0, "序号", "No.", 50},
        {1, "IP地址", "IPAddr", 100},
        {2, "版本", "Version", 100},
        {3, "老化状态", "AgingStat", 75},
        {4, "运行时间", "RunningTime", 100},
        {5, "MAC地址", "MacAddr", 100},
        {6, "位置", "MachineName", 100},
        {7, "刀数", "BladeNum", 80},
        {8, "芯片数", "ChipNum", 100},
        {9, "设备型号", "DevType", 80},
        {10, "算法", "Algorithm", 50},
        {11, "状态", "State", 100},
        {12, "算力(G)", "Hashrate(G)", 80},
        {13, "档位", "GradeIn", 50},
        {14, "温度", "Temp(°C)", 150},
        {15, "频率", "PLL", 160},
        {16, "错误率(%)", "ErrorRate(%)", 100},
        {17, "拒绝率(%)", "RejectRate(%)", 100},
        {18, "二维码信息", "QRInfo", 150},
        {19, "电源", "Power", 50},
        {20, "完成时间", "ScanTime", 150},
        {21, "错误码", "ErrorCode", 100},
        {22, "电压", "Voltage", 100},
        {23, "出错芯片", "BadChip", 100},
        {24, "功耗", "PowerConsumption", 75},
    };
    // Stops before the loop if kDeviceColumns gains or loses a column, so no column goes
    // unchecked.
    ASSERT_EQ(std::size(farm::kDeviceColumns), std::size(columns));
    for (const Column& c : columns) {
        SCOPED_TRACE(c.number);
        EXPECT_STREQ(farm::ColumnHeader(c.number, common::Lang::Cn), c.cn);
        EXPECT_STREQ(farm::ColumnHeader(c.number, common::Lang::En), c.en);
        EXPECT_EQ(farm::kDeviceColumns[static_cast<std::size_t>(c.number)].width, c.width);
    }
}

// Hours count whole and minutes as a fraction of an hour, while seconds are dropped: 5H30M10S
// gives 5 + 30/60 = 5.5, and 50S gives 0.
TEST(DeviceRow, RunningHours) {
    struct Case {
        const char* text;
        double hours;
    };
    const Case cases[] = {
        {"1D02H03M04S", 24.0},
        {"5H30M10S", 5.5},
        {"45M10S", 0.75},
        {"50S", 0.0},
        {"", 0.0},
        {"3H59M59S", 3.0 + 59.0 / 60.0},
        {"4H00M00S", 4.0},
        {"23H59M59S", 23.0 + 59.0 / 60.0},
        {"D1H30M", 0.5},  // a "D" in the first place is not a day count
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(farm::RunningHours(c.text), c.hours) << c.text;
}

// The word comes from the hex digits after any leading spaces, up to the first other character:
// "Error file" stops at the r, leaving E, so 0xE; a text with no leading hex digit gives 0.
TEST(DeviceRow, StatusWordIsTheLeadingHexOfColumn21) {
    struct Case {
        const char* text;
        farm::StatusWord word;
    };
    const Case cases[] = {
        {"40080 刀数异常 二维码信息异常 ", 0x40080},
        {"0 ", 0},
        {"", 0},
        {"  1000", 0x1000},
        {"未知", 0},
        {"Error file not found!", 0xE},  // leading hex digits, nothing more
        {"ffffffffff", 0xFFFFFFFFu},
    };
    for (const auto& c : cases) EXPECT_EQ(farm::ParseStatusWord(c.text), c.word) << c.text;
}

// Bit n of the word names column n by its Chinese header: 0x40080 sets bits 7 and 18, the
// blade-count and QR columns, and 0x1000 sets bit 12, the hashrate column; English changes only
// the suffix to " Abnormal".
TEST(DeviceRow, StatusWordTextNamesColumnsByTheirChineseHeaders) {
    struct Case {
        farm::StatusWord word;
        common::Lang lang;
        const char* text;
    };
    const Case cases[] = {
        {0x40080, common::Lang::Cn, "40080 刀数异常 二维码信息异常 "},
        {0x40080, common::Lang::En, "40080 刀数 Abnormal 二维码信息 Abnormal "},
        {0x1000, common::Lang::En, "1000 算力(G) Abnormal "},
        {0, common::Lang::Cn, "0 "},
        {0x1 | 0x2000000, common::Lang::Cn, "2000001 "},  // bit 0 and bits above 24 are not named
    };
    for (const auto& c : cases) EXPECT_EQ(farm::StatusWordText(c.word, c.lang), c.text);
}

// Runs of spaces are skipped, and an empty text gives 0.
TEST(DeviceRow, LargestChipCount) {
    EXPECT_EQ(farm::LargestChipCount("57 57 63"), 63);
    EXPECT_EQ(farm::LargestChipCount(" 60  58 "), 60);
    EXPECT_EQ(farm::LargestChipCount(""), 0);
}

// Either marker may stand anywhere in the text, but only in this exact spelling and case.
TEST(DeviceRow, UnknownModelTexts) {
    EXPECT_TRUE(farm::IsUnknownModel("未知型号"));
    EXPECT_TRUE(farm::IsUnknownModel("UnKnown Type"));
    EXPECT_TRUE(farm::IsUnknownModel("x UnKnown Type"));
    EXPECT_FALSE(farm::IsUnknownModel("unknown type"));  // "contains" is case-sensitive
    EXPECT_FALSE(farm::IsUnknownModel("UNKOWN"));
}

}  // namespace
