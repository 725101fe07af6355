// CSV read as RFC 4180 writes it, and the device list's export read back by `classify`.
#include "common/csv_read.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/csv.h"
#include "farm/core/device_list_csv.h"

namespace {

using Records = std::vector<common::CsvRecord>;

TEST(ReadCsvRecords, QuotingAsRfc4180WritesIt) {
    struct Case {
        std::string text;
        Records records;
    };
    for (const Case& c : {
             Case{"a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
             Case{"a,b\nc", {{"a", "b"}, {"c"}}},
             Case{"\"rack,7\",x\n", {{"rack,7", "x"}}},
             Case{"\"B\"\"7\",x\n", {{"B\"7", "x"}}},
             Case{"\"two\r\nlines\",x\r\n", {{"two\r\nlines", "x"}}},
             Case{"a,,\n", {{"a", "", ""}}},
             Case{"say \"hi\",x\n", {{"say \"hi\"", "x"}}},  // a quote inside a bare field is text
             Case{"\"\"\n", {{""}}},
         }) {
        SCOPED_TRACE(c.text);
        Records got;
        common::CsvReadError error;
        ASSERT_TRUE(common::ReadCsvRecords(c.text, got, error)) << error.text;
        EXPECT_EQ(got, c.records);
    }
}

TEST(ReadCsvRecords, RefusesAnOpenQuoteAndPassedBounds) {
    Records got;
    common::CsvReadError error;
    EXPECT_FALSE(common::ReadCsvRecords("a,b\n\"open,c\n", got, error));
    EXPECT_EQ(error.line, 2u);

    common::CsvLimits limits;
    limits.maxFieldBytes = 8;
    EXPECT_FALSE(common::ReadCsvRecords("short,this field is too long\n", got, error, limits));
    limits = {};
    limits.maxFields = 3;
    EXPECT_FALSE(common::ReadCsvRecords("1,2,3,4\n", got, error, limits));
    limits = {};
    limits.maxRecords = 2;
    EXPECT_FALSE(common::ReadCsvRecords("1\n2\n3\n", got, error, limits));
}

TEST(CsvTextField, FormulaTextIsShownNotEvaluatedAndReadsBackAsItWas) {
    struct Case {
        std::string text;
        std::string field;
    };
    for (const Case& c : {
             Case{"=1+1", "'=1+1"}, Case{"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"}, Case{"-2+3", "'-2+3"},
             Case{"@SUM(A1)", "'@SUM(A1)"}, Case{"=HYPERLINK(\"x\",\"y\")", "\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\""},
             Case{"-5", "-5"},  // a number stays a number
             Case{"+3.5e2", "+3.5e2"}, Case{"QV-J3", "QV-J3"},
             Case{std::string("a\0b", 3), "ab"},  // no raw NUL in a file
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(common::CsvTextField(c.text), c.field);
    }
    EXPECT_EQ(common::CsvCellText("'=1+1"), "=1+1");
    EXPECT_EQ(common::CsvCellText("'plain"), "'plain");
}

// A device-list export of three devices whose names need quoting or protection.
std::string ExportOf(const std::vector<std::string>& names) {
    std::string text = "No,IP,...\r\n";
    for (std::size_t n = 0; n < names.size(); ++n) {
        for (int c = 0; c < farm::kDeviceColumnCount; ++c) {
            std::string cell = "x";
            if (c == farm::kColNo) cell = std::to_string(n + 1);
            if (c == farm::kColMachineName) cell = names[n];
            if (c == farm::kColHashrate) cell = "66000.5";
            if (c == farm::kColChipNum) cell = "63 63 63";
            text += common::CsvTextField(cell) + ",";
        }
        text += "\r\n";
    }
    return text;
}

TEST(DeviceListCsv, NamesWithCommasQuotesAndFormulasRoundTrip) {
    const std::vector<std::string> names = {"rack,7", "B\"7", "=1+1", "line\r\nbreak"};
    std::vector<farm::DeviceRow> rows;
    std::string error;
    ASSERT_TRUE(farm::ParseDeviceListCsv(ExportOf(names), "farm.csv", rows, error)) << error;
    ASSERT_EQ(rows.size(), names.size());
    for (std::size_t n = 0; n < names.size(); ++n) {
        // A line break inside a cell is written as a blank: a record of the list is one line.
        const std::string expected = names[n] == "line\r\nbreak" ? "line  break" : names[n];
        EXPECT_EQ(rows[n][farm::kColMachineName], expected);
        EXPECT_EQ(rows[n][farm::kColHashrate], "66000.5");
    }
}

TEST(DeviceListCsv, RefusalsNameTheLine) {
    std::vector<farm::DeviceRow> rows;
    std::string error;
    EXPECT_FALSE(farm::ParseDeviceListCsv("title\nNo,IP,only three\n", "f.csv", rows, error));
    EXPECT_EQ(error, "f.csv:2: 3 fields, a device row needs 25");

    std::string text = ExportOf({"a"});
    text.replace(text.find("66000.5"), 7, "1e999");  // no finite number
    EXPECT_FALSE(farm::ParseDeviceListCsv(text, "f.csv", rows, error));
    EXPECT_EQ(error, "f.csv:2: hashrate (column 12) is not a number: '1e999'");

    const std::string huge = "title\n" + std::string(200000, 'x') + "\n";
    EXPECT_FALSE(farm::ParseDeviceListCsv(huge, "f.csv", rows, error));
    EXPECT_NE(error.find("longer than"), std::string::npos) << error;
}

}  // namespace
