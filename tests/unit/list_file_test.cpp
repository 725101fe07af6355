// The device-list CSV: the plain format byte for byte, the two mends (RFC 4180 quoting and the
// formula guard), and reading a file back.
#include "farm/ops/list_file.h"

#include <gtest/gtest.h>

#include "farm/core/device_row.h"

namespace {

using farm_ops::ListCells;
using farm_ops::ListCellsOf;
using farm_ops::ListField;
using farm_ops::ListLine;
using farm_ops::ListRecords;
using farm_ops::ListRows;

// Every column filled with typical device text; the baseline row for the format tests.
farm::DeviceRow PlainRow() {
    farm::DeviceRow row;
    const char* cells[farm::kDeviceColumnCount] = {"1",
                                                   "192.168.1.20",
                                                   "1.0.2",
                                                   "老化成功",
                                                   "1H01M40S",
                                                   "A1B2C3D4E5F6",
                                                   "R01-02",
                                                   "3(1 2 3)",
                                                   "57 57 57",
                                                   "QV-J3",
                                                   "Scrypt",
                                                   "Alive",
                                                   "5400.5",
                                                   "TD-1",
                                                   "60 61 62",
                                                   "650 650 650",
                                                   "0.01",
                                                   "0.02",
                                                   "ABCDEFGHIJK0001 ABCDEFGHIJK0002",
                                                   "HanQi",
                                                   "2026-12-16 09:00:00",
                                                   "0 ",
                                                   "12.5",
                                                   "",
                                                   "3200"};
    for (int c = 0; c < farm::kDeviceColumnCount; ++c) row[c] = cells[c];
    return row;
}

TEST(ListFile, TitleLineIsTheChineseTitlesThenSn) {
    EXPECT_EQ(farm_ops::ListTitleLine(),
              "序号,IP地址,版本,老化状态,运行时间,MAC地址,位置,刀数,芯片数,设备型号,算法,状态,算力(G),档位,温度,频率,"
              "错误率(%),拒绝率(%),二维码信息,电源,完成时间,错误码,电压,出错芯片,功耗,SN,");
}

// The MAC and QR cells gain a leading "'", the hashrate gets two decimals, and the serial and a
// trailing comma close the line.
TEST(ListFile, PlainRowIsWrittenInThePlainFormat) {
    EXPECT_EQ(ListLine(ListCellsOf(PlainRow()), "RQZ5A0K0547100150255160001"),
              "1,192.168.1.20,1.0.2,老化成功,1H01M40S,'A1B2C3D4E5F6,R01-02,3(1 2 3),57 57 57,QV-J3,Scrypt,Alive,"
              "5400.50,TD-1,60 61 62,650 650 650,0.01,0.02,'ABCDEFGHIJK0001 ABCDEFGHIJK0002,HanQi,"
              "2026-12-16 09:00:00,0 ,12.5,,3200,RQZ5A0K0547100150255160001,");
}

TEST(ListFile, CellRewrites) {
    struct Case {
        int column;
        const char* in;
        const char* out;
    };
    // The hashrate is cut to its leading number with two decimals, or 0.00 when none can be read.
    // Some device types are renamed. The MAC and QR cells gain one "'" unless they already have
    // one.
    const Case cases[] = {
        {farm::kColHashrate, "5400", "5400.00"},
        {farm::kColHashrate, "14.7", "14.70"},
        {farm::kColHashrate, "1.255", "1.25"},  // as printf rounds the binary value
        {farm::kColHashrate, "", "0.00"},
        {farm::kColHashrate, "n/a", "0.00"},
        {farm::kColDevType, "QV-E1", "QV-P1"},
        {farm::kColDevType, "QV-U1", "ZR-F1"},
        {farm::kColDevType, "QV-E1U1", "QV-P1"},
        {farm::kColDevType, "QV-J3", "QV-J3"},
        {farm::kColMac, "", "'"},
        {farm::kColMac, "'A1B2C3D4E5F6", "'A1B2C3D4E5F6"},  // read back from a file: not marked twice
        {farm::kColQrInfo, "Null", "'Null"},
        {farm::kColVersion, "\r\n1.0.2\r\n", "1.0.2"},
        {farm::kColVersion, "1.0\r\n.2", "1.0  .2"},  // the ends are trimmed, a break inside is a blank
        {farm::kColHashrate, "+5400", "5400.00"},
        {farm::kColHashrate, "5400 GH", "5400.00"},
    };
    // Each case sets one cell of an otherwise default row and reads back only that column.
    for (const Case& c : cases) {
        farm::DeviceRow row;
        row[c.column] = c.in;
        EXPECT_EQ(ListCellsOf(row)[static_cast<std::size_t>(c.column)], c.out) << c.in;
    }
}

TEST(ListFile, FieldsThatWouldBreakTheLineOrRunAsFormulas) {
    struct Case {
        const char* text;
        bool guard;
        const char* field;
    };
    // With the guard, text that a spreadsheet would run as a formula (after any leading blanks or
    // TABs) gains a "'", while plain numbers are kept. A comma or quote puts the field in double
    // quotes with inner quotes doubled, and CR and LF become blanks.
    const Case cases[] = {
        {"plain", true, "plain"},
        {"a,b", true, "\"a,b\""},
        {"say \"hi\"", true, "\"say \"\"hi\"\"\""},
        {"two\r\nlines", true, "two  lines"},  // a record is one line
        {"=HYPERLINK(\"x\")", true, "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+1", true, "+1"},  // a number, not a formula
        {"-5 30", true, "'-5 30"},
        {"@SUM(A1)", true, "'@SUM(A1)"},
        {"'=1", true, "''=1"},  // reading takes exactly one "'" off
        {"'quoted", true, "'quoted"},
        {"=1", false, "=1"},
        {"\t=1", true, "'\t=1"},  // spreadsheets skip leading blanks and TABs
        {"  +SUM(A1)", true, "'  +SUM(A1)"},
        {"\xEF\xBC\x9D"
         "1+1",
         true,
         "'\xEF\xBC\x9D"
         "1+1"},                   // full-width equals sign
        {"-3.00", true, "-3.00"},  // numbers stay numbers
        {"+5", true, "+5"},
        {" -3 ", true, " -3 "},
        {"-", true, "'-"},
        {"-x", true, "'-x"},
    };
    for (const Case& c : cases) EXPECT_EQ(ListField(c.text, c.guard), c.field) << c.text;
    // No NUL byte reaches a written file, guarded column or not.
    const std::string withNul("a\0=b", 4);
    // The NUL is dropped. For "\0=b" the result is "'=b", so the NUL is removed before the formula
    // check.
    EXPECT_EQ(ListField(withNul, true), "a=b");
    EXPECT_EQ(ListField(std::string("\0=b", 3), true), "'=b");
    EXPECT_EQ(ListField(withNul, false), "a=b");
}

TEST(ListFile, DeviceTextsSurviveTheRoundTripAndKeepTheirColumns) {
    farm::DeviceRow row = PlainRow();
    row[farm::kColMachineName] = "rack 1, shelf \"2\"";
    row[farm::kColVersion] = "=cmd|' /C calc'!A0";
    row[farm::kColState] = "two\nlines";
    row[farm::kColTemp] = "-5 30";
    row[farm::kColPll] = "'=x";
    row[farm::kColQrInfo] = "=QR,1";
    row[farm::kColNo] = "'=P#";  // columns an imported list brings as they stood in the file
    row[farm::kColIp] = "=1+1";
    const ListCells cells = ListCellsOf(row);
    const std::string file = farm_ops::ListTitleLine() + "\r\n" + ListLine(cells, "NULL") + "\r\n";
    // The number column "'=P#" is written as "''=P#" and the ip "=1+1" as "'=1+1": both are
    // guarded.
    EXPECT_EQ(ListLine(cells, "NULL").rfind("''=P#,'=1+1,", 0), 0u) << "no column is written as a formula";

    const std::vector<farm::DeviceRow> rows = ListRows(file);
    ASSERT_EQ(rows.size(), 1u);
    // Reading strips the quoting and exactly one guard "'", giving back the cells as they were
    // before writing.
    for (std::size_t c = 0; c < cells.size(); ++c) EXPECT_EQ(rows[0].cells[c], cells[c]) << "column " << c;
    EXPECT_EQ(rows[0][farm::kColQrInfo], "'=QR,1") << "the MAC and QR columns keep their \"'\"";
    // Exporting the rows read back gives the same line, so repeated exports do not pile up quotes.
    EXPECT_EQ(ListLine(ListCellsOf(rows[0]), "NULL"), ListLine(cells, "NULL")) << "a second export is identical";
}

TEST(ListFile, ReadingSkipsTheTitleAndShortLinesAndDropsTheSerial) {
    // The text mixes CRLF, LF-only and CR-only line ends, an empty line, a two-byte line, and a
    // last line with no end.
    const std::string text =
        "title,with,anything\r\n"
        "\r\n"
        "ab\r\n"
        "1,10.0.0.1,v,,,'AA,R1,,,,,,,,,,,,,,,,,,,RQZ...,\n"  // LF only
        "2,10.0.0.2\r"                                       // CR only, few fields
        "3,10.0.0.3,\"a,b\",x";                              // no line end at the end
    const std::vector<farm::DeviceRow> rows = ListRows(text);
    // The title, the empty line and "ab" give no row.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][farm::kColNo], "1");
    EXPECT_EQ(rows[0][farm::kColMac], "'AA");
    EXPECT_EQ(rows[0][farm::kColMachineName], "R1");
    // The 26th field, the serial, is dropped, so the last device column stays empty.
    EXPECT_EQ(rows[0][farm::kColPowerConsumption], "");
    EXPECT_EQ(rows[1][farm::kColIp], "10.0.0.2");
    EXPECT_EQ(rows[1][farm::kColVersion], "");
    EXPECT_EQ(rows[2][farm::kColVersion], "a,b");
    EXPECT_EQ(rows[2][farm::kColAgingStat], "x");

    const auto records = ListRecords(text);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].size(), 27u) << "25 cells, the serial number, and the empty field after the last \",\"";
}

TEST(ListFile, FirstLineIsTheTitleEvenWhenShort) {
    // An empty first line is still the title, so the next line is a row.
    EXPECT_TRUE(ListRows("\r\n1,10.0.0.1\r\n").size() == 1u);
    // A lone line is taken as the title, leaving no rows.
    EXPECT_TRUE(ListRows("1,10.0.0.1\r\n").empty());
}

TEST(ListFile, AnOldListWithALeadingQuoteKeepsEveryRow) {
    // Written before fields were quoted: a cell that begins with '"' and never closes.
    const std::string text =
        "title\r\n"
        "1,10.0.0.1,\"v2 beta,x,y\r\n"
        "2,10.0.0.2,\"quoted\"tail,z\r\n"
        "3,10.0.0.3,\"a,b\",w\r\n";
    // A quote that does not close on its line is kept as text, and the line is still split at its
    // commas.
    const std::vector<farm::DeviceRow> rows = ListRows(text);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][farm::kColVersion], "\"v2 beta");
    EXPECT_EQ(rows[0][farm::kColAgingStat], "x");
    EXPECT_EQ(rows[0][farm::kColRunningTime], "y");
    EXPECT_EQ(rows[1][farm::kColIp], "10.0.0.2");
    EXPECT_EQ(rows[2][farm::kColVersion], "a,b") << "a quote that closes on its line is still a quote";
    EXPECT_EQ(rows[2][farm::kColAgingStat], "w");
}

TEST(ListFile, ReadingIsBounded) {
    // A line of nothing but commas, and a field far beyond any device text.
    const std::string commas = "title\n1," + std::string(5 * 1024 * 1024, ',') + "\n2," +
                               std::string(farm_ops::kMaxListFieldBytes * 2, 'x') + ",end\n";
    const auto records = ListRecords(commas);
    ASSERT_EQ(records.size(), 2u);
    // A record stops growing at kMaxListFields fields.
    EXPECT_EQ(records[0].size(), farm_ops::kMaxListFields);
    // The overlong field is cut to the limit, yet the next field is still read as its own.
    EXPECT_EQ(records[1][1].size(), farm_ops::kMaxListFieldBytes);
    EXPECT_EQ(records[1][2], "end");
}

}  // namespace
