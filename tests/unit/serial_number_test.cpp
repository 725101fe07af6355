// Serial numbers of the aging export: every code table, the counter rules and what keeps a
// device-supplied character out of the command line.
#include "farm/ops/serial_number.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "common/clock.h"
#include "farm/core/serial_counter.h"

namespace {

using farm_ops::BoardGrade;
using farm_ops::GenerateSerialNumber;
using farm_ops::HashrateCode;
using farm_ops::HashrateCodeOf;
using farm_ops::ProductCode;

// Hour 10 puts the time in the middle of the day, away from any midnight edge.
std::tm Day(int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 10;
    return t;
}

TEST(SerialCodes, ProductCodeTable) {
    // The model name is matched without regard to case; several models share a code, and the Mini
    // models are known with and without a hyphen.
    const std::pair<const char*, const char*> cases[] = {
        {"QV-J1", "31"},      {"qv-j1", "31"},    {"QV-J1+", "42"},    {"QV-J1Max", "4A"},   {"QV-P1Max", "3C"},
        {"QV-P1", "32"},      {"QV-W1Max", "4B"}, {"QV2DP+", "41"},    {"QV-W1", "41"},      {"QV2DX+", "95"},
        {"QV-W2", "95"},      {"QV-F1Max", "3D"}, {"QV-G1Max", "3E"},  {"QV-Y1", "43"},      {"QV-D1Max", "51"},
        {"QV-J3Max", "5C"},   {"QV-P3Max", "5D"}, {"QV-J3Mini", "5E"}, {"QV-J3-Mini", "5E"}, {"QV-P3Mini", "5F"},
        {"QV-P3-Mini", "5F"}, {"QV-J3", "5A"},    {"QV-P3", "5B"},     {"QV-W3+", "6D"},     {"QV-W3Mini", "6C"},
        {"QV-W3", "62"},      {"QV-JWMax", "61"}, {"QV-Y3L", "A2"},    {"QV-Y3", "02"},      {"QV-JWMini", "6B"},
    };
    for (const auto& [model, code] : cases) EXPECT_EQ(ProductCode(model), std::optional<std::string>(code)) << model;
    // A trailing blank, an unknown model, the empty string and non-ASCII text all give no code, so
    // names are not trimmed before lookup.
    for (const char* unknown : {"QV-J1 ", "QV-X9", "", "未知型号"})
        EXPECT_EQ(ProductCode(unknown), std::nullopt) << unknown;
}

TEST(SerialCodes, PowerSupplyCodes) {
    EXPECT_EQ(farm_ops::PowerSupplyCode("QianB-3000", "QV-J3"), "69");
    EXPECT_EQ(farm_ops::PowerSupplyCode("HanQi", "QV-J3"), "55");
    EXPECT_EQ(farm_ops::PowerSupplyCode("ShiDa", "QV-J3"), "58");
    EXPECT_EQ(farm_ops::PowerSupplyCode("YiGong", "QV-J3"), "86");
    // Supply names are compared case-sensitively; an unknown supply on a Mini model gives "00"
    // rather than no code.
    EXPECT_EQ(farm_ops::PowerSupplyCode("hanqi", "QV-J3"), std::nullopt) << "compared exactly";
    EXPECT_EQ(farm_ops::PowerSupplyCode("Other", "QV-J3Mini"), "00");
    EXPECT_EQ(farm_ops::PowerSupplyCode("", "QV-J3"), std::nullopt);
}

TEST(SerialCodes, HashrateFields) {
    // HashrateCodeOf gives a digit field and a one-character code: "5400" gives "054" and "7",
    // "100" gives "010" and "6", "10" gives "100" and "5".
    const std::pair<const char*, HashrateCode> cases[] = {
        {"5400", {"054", "7"}},
        {"14.7", {"001", "6"}},
        {"1.26", {"012", "5"}},
        {"100", {"010", "6"}},
        {"10", {"100", "5"}},
        {"0", {"000", "5"}},
        {"123456", {"1234", "7"}},
        {" 5400.00 ", {"054", "7"}},
        // the list file writes these as 5400.00 and 12.00: the serial reads them the same way
        {"+5400", {"054", "7"}},
        {"12GH", {"001", "6"}},
    };
    for (const auto& [text, code] : cases) EXPECT_EQ(HashrateCodeOf(text), code) << text;
    // Empty, non-numeric, negative, infinite, NaN and overflowing text are refused, while blanks
    // around the number, a leading plus and trailing letters are accepted.
    for (const char* bad : {"", "abc", "-1", "inf", "nan", "1e300"}) {
        EXPECT_EQ(HashrateCodeOf(bad), std::nullopt) << bad;
    }
}

TEST(SerialCodes, BoardGradeFromTheFirstQrCode) {
    // Empty text, Null, NULL and a lone quote all give grade "00".
    EXPECT_EQ(BoardGrade(""), "00");
    EXPECT_EQ(BoardGrade("Null Null"), "00");
    EXPECT_EQ(BoardGrade("NULL"), "00");
    // The grade is "0" plus the eleventh character of the QR text, with a leading quote dropped
    // first: ABCDEFGHIJK0001 gives "0K", and text of ten characters is too short.
    EXPECT_EQ(BoardGrade("ABCDEFGHIJK0001 XYZ"), "0K");
    EXPECT_EQ(BoardGrade("'ABCDEFGHIJK0001 XYZ"), "0K") << "an imported list keeps the \"'\": the 12th character";
    EXPECT_EQ(BoardGrade("'"), "00") << "an empty column after export and import";
    EXPECT_EQ(BoardGrade("'Null"), "00");
    EXPECT_EQ(BoardGrade("ABCDEFGHIJ"), std::nullopt) << "too short";
    // The character goes into a shell command line: only letters and digits.
    for (const char* hostile : {"ABCDEFGHIJ\"0001", "ABCDEFGHIJ;0001", "ABCDEFGHIJ$0001", "ABCDEFGHIJ`0001",
                                "ABCDEFGHIJ\xE4\xB8\xAD"
                                "01"}) {
        // A quote, semicolon, dollar sign, backtick or non-ASCII byte in that eleventh place is
        // refused.
        EXPECT_EQ(BoardGrade(hostile), std::nullopt) << hostile;
    }
}

TEST(SerialCodes, DateSubstitutionIsOneToOne) {
    std::set<std::string> codes;
    for (int year = 2020; year < 2030; ++year) {
        // Every date code has four characters beginning with '5'; the second character differs for
        // each year from 2020 to 2029.
        const std::string code = farm_ops::DateCode(Day(year, 1, 1));
        ASSERT_EQ(code.size(), 4u);
        EXPECT_EQ(code[0], '5');
        codes.insert(code.substr(1, 1));
    }
    EXPECT_EQ(codes.size(), 10u);
    // 2026-12-16 and 2021-12-01 share the last two characters, while November and December of the
    // same year give different codes.
    EXPECT_EQ(farm_ops::DateCode(Day(2026, 12, 16)).substr(2), farm_ops::DateCode(Day(2021, 12, 1)).substr(2));
    EXPECT_NE(farm_ops::DateCode(Day(2026, 11, 16)), farm_ops::DateCode(Day(2026, 12, 16)));
}

class SerialNumberTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory name holds the process id and the test name, so parallel runs and separate
        // tests never share a config.ini.
        dir_ =
            std::filesystem::temp_directory_path() / ("serial_number_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        config_ = std::make_unique<farm::ConfigStore>((dir_ / "config.ini").string());
        clock_.Set(Day(2026, 12, 16));
        // The counter is checked against the fixed date before any test generates a serial.
        config_->CheckSerialCounter(clock_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    static farm::DeviceRow Passed() {
        // This row passes every check; each test changes one column to reach one outcome.
        farm::DeviceRow row;
        row[farm::kColAgingStat] = "老化成功";
        row[farm::kColChipNum] = "76 76 76";
        row[farm::kColDevType] = "QV-J3";
        row[farm::kColHashrate] = "5400.0";
        row[farm::kColQrInfo] = "ABCDEFGHIJK0001 ABCDEFGHIJK0002";
        row[farm::kColPower] = "HanQi";
        row[farm::kColVoltage] = "12.5";
        return row;
    }
    farm_ops::SerialOutcome Generate(const farm::DeviceRow& row) {
        // Each serial is generated with the fixture's config and the fixed clock's local time.
        return GenerateSerialNumber(row, *config_, clock_.LocalNow());
    }
    // "<absent>" tells a missing counter apart from any stored value.
    std::string Stored() const { return config_->ReadSerialNumberText("<absent>"); }

    std::filesystem::path dir_;
    std::unique_ptr<farm::ConfigStore> config_;
    common::FixedClock clock_{Day(2026, 12, 16)};
};

TEST_F(SerialNumberTest, FirstSerialOfTheDay) {
    const farm_ops::SerialOutcome out = Generate(Passed());
    const std::string date = farm_ops::DateCode(clock_.LocalNow());
    // Built from "RQZ", product code 5A of QV-J3, grade 0K from the first QR code, hashrate fields
    // 054 and 7, then 10 and 01, the four-character date code, power code 55 of HanQi, day 16 and
    // counter 0001: 3+2+2+3+1+2+2+4+2+2+4 = 27 characters.
    EXPECT_EQ(out.serial,
              "RQZ5A0K0547"
              "10"
              "01" +
                  date +
                  "55"
                  "16"
                  "0001");
    EXPECT_EQ(out.serial.size(), 27u);
    EXPECT_TRUE(out.message.empty());
    // The first serial of the day stores counter 1.
    EXPECT_EQ(Stored(), "1");
}

TEST_F(SerialNumberTest, SilentNulls) {
    struct Case {
        int column;
        const char* text;
    };
    const Case cases[] = {
        {farm::kColAgingStat, "老化中"}, {farm::kColAgingStat, "老化失败"}, {farm::kColChipNum, "76 76 72"},
        {farm::kColVoltage, " "},        {farm::kColVoltage, ""},
    };
    for (const Case& c : cases) {
        farm::DeviceRow row = Passed();
        row[c.column] = c.text;
        const farm_ops::SerialOutcome out = Generate(row);
        EXPECT_EQ(out.serial, "NULL") << c.text;
        EXPECT_TRUE(out.message.empty()) << c.text;
        EXPECT_FALSE(out.counterSpent) << c.text;
    }
    // Neither memory nor the file moved, so nothing was stored at all.
    EXPECT_EQ(config_->SerialCounter(), 0);
    EXPECT_EQ(Stored(), "<absent>") << "the counter did not move";
}

TEST_F(SerialNumberTest, FailuresWithMessages) {
    struct Case {
        int column;
        const char* text;
        const char* message;
        bool spent;
    };
    // QR and model faults are found before a counter is taken; hashrate and power faults come
    // after it, so those counters are spent. After the five cases two are spent, and the file
    // holds 2.
    const Case cases[] = {
        {farm::kColQrInfo, "SHORT", farm_ops::kSerialBinFailure, false},
        {farm::kColQrInfo, "ABCDEFGHIJ;rm -rf /", farm_ops::kSerialBinFailure, false},
        {farm::kColDevType, "QV-X9", farm_ops::kSerialUnknownCoin, false},
        {farm::kColHashrate, "fast", farm_ops::kSerialHashrateFailure, true},
        {farm::kColPower, "Other", farm_ops::kSerialUnknownPower, true},
    };
    int spent = 0;
    for (const Case& c : cases) {
        farm::DeviceRow row = Passed();
        row[c.column] = c.text;
        const farm_ops::SerialOutcome out = Generate(row);
        EXPECT_EQ(out.serial, "NULL") << c.text;
        EXPECT_EQ(out.message, c.message) << c.text;
        EXPECT_EQ(out.counterSpent, c.spent) << c.text;
        spent += c.spent ? 1 : 0;
        EXPECT_EQ(config_->SerialCounter(), spent) << c.text;
    }
    EXPECT_EQ(Stored(), std::to_string(spent));
}

TEST_F(SerialNumberTest, MiniModelWithoutKnownPowerSupply) {
    farm::DeviceRow row = Passed();
    row[farm::kColDevType] = "QV-W3Mini";
    row[farm::kColPower] = "";
    const farm_ops::SerialOutcome out = Generate(row);
    // With an empty supply the Mini model still gets a serial, with "00" in the power field at
    // positions 19 and 20.
    EXPECT_EQ(out.serial.substr(0, 5), "RQZ6C");
    EXPECT_EQ(out.serial.substr(19, 2), "00");
}

TEST_F(SerialNumberTest, CounterBeyondFourDigits) {
    config_->SetSerialCounter(12344);
    // From 12344 the next counter is 12345, and the field after the day grows to five digits: "16"
    // followed by "12345".
    EXPECT_EQ(Generate(Passed()).serial.substr(21), "1612345");
}

TEST_F(SerialNumberTest, CounterContinuesAcrossRestartsAndStartsOverNextDay) {
    // Two serials leave 2 in the file; a second ConfigStore on the same file starts its day and
    // continues at 3.
    Generate(Passed());
    Generate(Passed());
    // The program starts again on the same day.
    farm::ConfigStore again(config_->path());
    again.CheckSerialCounter(clock_);
    std::string reason;
    ASSERT_TRUE(farm::StartSerialDay(again, clock_.LocalNow(), reason)) << reason;
    EXPECT_EQ(GenerateSerialNumber(Passed(), again, clock_.LocalNow()).serial.substr(21), "160003");

    // A second program exported meanwhile: the counter never goes back below the stored one.
    config_->WriteSerialNumber(7);
    EXPECT_EQ(Generate(Passed()).serial.substr(21), "160008");

    // The next day (the program kept running over midnight): the export starts over.
    clock_.Set(Day(2026, 12, 17));
    // On the next day StartSerialDay stores the new COUNT_DATE and resets the stored counter to 0,
    // so numbering restarts at 0001 with day 17.
    ASSERT_TRUE(farm::StartSerialDay(*config_, clock_.LocalNow(), reason)) << reason;
    EXPECT_EQ(config_->ReadCountDate(), "2026-12-17");
    EXPECT_EQ(Stored(), "0");
    EXPECT_EQ(Generate(Passed()).serial.substr(21), "170001");
}

}  // namespace
