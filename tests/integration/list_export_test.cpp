// The list files of the File menu against simulated boards: the file as written, the serial
// numbers that reach the devices, the import, and the round trip.
#include "farm/ops/list_export.h"

#include "common/clock.h"
#include "common/text_codec.h"
#include "farm/ops/list_file.h"
#include "farm/ops/serial_number.h"
#include "ops_harness.h"

namespace {

using namespace ops_test;

// Builds a tm for 14:00 on the given date: tm_year counts from 1900 and tm_mon from 0; every other
// field is zero.
std::tm Day(int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 14;
    return t;
}

// A device row that has only the cells the list export uses; the MAC comes from MacForAddress(ip),
// so it matches the simulated board at that address.
farm::DeviceRow Row(const std::string& ip, const std::string& aging) {
    farm::DeviceRow row;
    row[farm::kColNo] = "1";
    row[farm::kColIp] = ip;
    row[farm::kColVersion] = "1.0.2";
    row[farm::kColAgingStat] = aging;
    row[farm::kColMac] = sim::MacForAddress(ip);
    row[farm::kColChipNum] = "76 76 76";
    row[farm::kColDevType] = "QV-J3";
    row[farm::kColHashrate] = "5400.0";
    row[farm::kColQrInfo] = "ABCDEFGHIJK0001 ABCDEFGHIJK0002";
    row[farm::kColPower] = "HanQi";
    row[farm::kColVoltage] = "12.5";
    return row;
}

class ListExport : public ::testing::Test {
protected:
    // Runs the counter check against the fixed clock before each test; the tests then rely on the
    // counter starting at 0.
    void SetUp() override { farm_.config().CheckSerialCounter(clock_); }

    // An empty rows list exports the whole table, and a non-empty one exports just those rows, in
    // table order; the aging flag makes ExportDeviceList ignore rows and take every row.
    farm_ops::ListExportOutcome Export(const std::string& path, std::vector<int> rows = {}, bool aging = false) {
        return farm_ops::ExportDeviceList({path, std::move(rows), aging}, farm_.Env(), clock_);
    }
    // Raw bytes with no decoding, so that encodings and line endings can be compared byte for
    // byte.
    std::string FileText(const std::string& path) {
        std::string bytes;
        EXPECT_TRUE(common::ReadFileBytes(path, bytes));
        return bytes;
    }
    // The serial number of each data line.
    std::vector<std::string> Serials(const std::string& path) {
        std::vector<std::string> serials;
        std::string text;
        common::ReadTextFile(path, text);
        for (const auto& fields : farm_ops::ListRecords(text)) serials.push_back(fields.at(farm::kDeviceColumnCount));
        return serials;
    }

    OpsFarm farm_;
    // A fixed day, so DateCode and the serials stay the same on every run.
    common::FixedClock clock_{Day(2026, 12, 16)};
};

// An aging export numbers only a row that passed aging with full chip counts, writes that serial
// into its device, and writes the file in GBK with CR LF.
TEST_F(ListExport, AgingExportWritesSerialsIntoPassedDevicesOnly) {
    const std::string passed = "127.71.0.1", aging = "127.71.0.2";
    sim::Board& a = farm_.Add(passed);
    sim::Board& b = farm_.Add(aging);
    farm_.Start();
    farm_.table().AppendRow(Row(passed, "老化成功"));
    farm_.table().AppendRow(Row(aging, "老化中"));
    // Passed aging, but with chip counts "76 76 72" instead of "76 76 76"; this row gets NULL.
    farm::DeviceRow chips = Row(aging, "老化成功");
    chips[farm::kColChipNum] = "76 76 72";
    farm_.table().AppendRow(chips);

    const std::string path = farm_.folder().File("aging.csv");
    // The selection {1} is passed but ignored: the file below holds all three rows.
    ASSERT_EQ(Export(path, {1}, true), farm_ops::ListExportOutcome::Done) << "the aging export takes every row";

    // The expected first serial of the day: the fixed prefix, the fixed pieces around the date
    // code of the fixed clock, and counter 0001.
    const std::string serial =
        "RQZ5A0K0547"
        "1001" +
        farm_ops::DateCode(clock_.LocalNow()) +
        "55"
        "16"
        "0001";
    EXPECT_EQ(Serials(path), (std::vector<std::string>{serial, "NULL", "NULL"}));
    EXPECT_EQ(a.state().serialWritten, serial);
    // The device ran snupdate.sh exactly once, with the serial in quotes.
    EXPECT_EQ(a.state().execLines, std::vector<std::string>{"/usr/local/sbin/snupdate.sh \"" + serial + "\""});
    EXPECT_TRUE(b.state().execLines.empty()) << "no device write for a NULL serial";
    // Only the numbered row advanced the counter; the NULL rows spent no number.
    EXPECT_EQ(farm_.config().SerialCounter(), 1);
    EXPECT_TRUE(farm_.prompter().Told().empty());
    EXPECT_EQ(farm_.log().Joined(common::LogPane::Operation), "老化结果【" + path + "】导出成功\r\n");

    // GBK with CR LF, the plain format.
    const std::string bytes = FileText(path);
    // The file starts with the GBK form of the title line, and decodes to the title plus one
    // ListLine per row, each ending in CR LF.
    const std::string expectedTitle = common::Utf8ToGbk(farm_ops::ListTitleLine() + "\r\n");
    EXPECT_EQ(bytes.substr(0, expectedTitle.size()), expectedTitle);
    EXPECT_EQ(common::GbkToUtf8(bytes),
              farm_ops::ListTitleLine() + "\r\n" +
                  farm_ops::ListLine(farm_ops::ListCellsOf(farm_.table().Row(0).value()), serial) + "\r\n" +
                  farm_ops::ListLine(farm_ops::ListCellsOf(farm_.table().Row(1).value()), "NULL") + "\r\n" +
                  farm_ops::ListLine(farm_ops::ListCellsOf(chips), "NULL") + "\r\n");

    // A second export the same day numbers after the first.
    ASSERT_EQ(Export(farm_.folder().File("second.csv"), {0}), farm_ops::ListExportOutcome::Done);
    // From index 21 on, the first serial reads "160001"; here the counter has moved on to
    // "160002".
    EXPECT_EQ(Serials(farm_.folder().File("second.csv")).at(0).substr(21), "160002");
    EXPECT_EQ(farm_.config().SerialCounter(), 2);
}

// A selection export gives its rows in table order, and for each row it cannot number it tells the
// prompter once and writes NULL.
TEST_F(ListExport, SelectionExportAndMessagesPerRow) {
    const std::string ip = "127.71.1.1", dead = "127.71.1.2";
    sim::Board& board = farm_.Add(ip);
    farm_.Start();
    farm::DeviceRow unknownPower = Row(ip, "老化成功");
    unknownPower[farm::kColPower] = "Other";
    farm::DeviceRow unknownModel = Row(ip, "老化成功");
    unknownModel[farm::kColDevType] = "QV-X9";
    farm_.table().AppendRow(unknownPower);
    farm_.table().AppendRow(Row(ip, "老化中"));
    farm_.table().AppendRow(unknownModel);
    farm_.table().AppendRow(Row(dead, "老化成功"));  // nobody answers: the serial stays in the file

    const std::string path = farm_.folder().File("selected.csv");
    // Rows are selected as {3, 0, 2}, but the file lists rows 0, 2 and 3.
    ASSERT_EQ(Export(path, {3, 0, 2}), farm_ops::ListExportOutcome::Done);
    const std::vector<std::string> serials = Serials(path);
    ASSERT_EQ(serials.size(), 3u) << "the selection in list order";
    // Row 0 (unknown power supply) and row 2 (unknown model) get NULL.
    EXPECT_EQ(serials[0], "NULL");
    EXPECT_EQ(serials[1], "NULL");
    // Row 3's board does not answer, yet its serial stays in the file; it is 0002 because row 0
    // spent number 1.
    EXPECT_EQ(serials[2].substr(21), "160002") << "the unknown power supply spent number 1";
    // One message per failing row, in row order: the power message for row 0, the coin message for
    // row 2.
    EXPECT_EQ(farm_.prompter().Told(),
              (std::vector<std::string>{farm_ops::kSerialUnknownPower, farm_ops::kSerialUnknownCoin}));
    // Both rows at the live board got NULL, and row 3's address has no board, so nothing ran on
    // the device.
    EXPECT_TRUE(board.state().execLines.empty());
    EXPECT_TRUE(farm_.log().Joined(common::LogPane::Operation).empty()) << "only the aging export logs its file";
}

// When the file cannot be created, the export returns OpenFailed, shows the English failure text
// and spends no serial number.
TEST_F(ListExport, FileThatCannotBeCreated) {
    farm_.table().AppendRow(Row("127.71.2.1", "老化成功"));
    EXPECT_EQ(Export(farm_.folder().File("missing/folder/list.csv")), farm_ops::ListExportOutcome::OpenFailed);
    EXPECT_EQ(farm_.prompter().Told(),
              std::vector<std::string>{"Export failed, please check if the file is occupied!"});
    EXPECT_EQ(farm_.config().SerialCounter(), 0) << "nothing was numbered";
}

// Export, then import, then export again gives identical bytes, and the import replaces the
// table's rows and clears its styles.
TEST_F(ListExport, ImportRestoresTheColumnsAndASecondExportIsIdentical) {
    // Awkward cells: a comma and quotes in the name, a formula-like version, a leading minus in
    // the temperatures and a different model.
    farm::DeviceRow awkward = Row("127.71.3.1", "老化中");
    awkward[farm::kColMachineName] = "rack 1, shelf \"2\"";
    awkward[farm::kColVersion] = "=1+2";
    awkward[farm::kColTemp] = "-5 30 31";
    awkward[farm::kColDevType] = "QV-E1";
    farm_.table().AppendRow(awkward);
    farm_.table().AppendRow(Row("127.71.3.2", "老化失败"));
    const std::string first = farm_.folder().File("first.csv"), second = farm_.folder().File("second.csv");
    ASSERT_EQ(Export(first), farm_ops::ListExportOutcome::Done);

    // The target table starts with one unrelated row and a red background at row 0, column 3; the
    // import must drop both.
    farm::DeviceTable imported;
    imported.AppendRow(Row("127.71.9.9", "老化中"));
    imported.SetBackground(0, 3, farm::kRed);
    ASSERT_TRUE(farm_ops::ImportDeviceList(first, imported));
    ASSERT_EQ(imported.RowCount(), 2);
    EXPECT_EQ(imported.StyleCount(), 0u);
    const farm_ops::ListCells cells = farm_ops::ListCellsOf(awkward);
    // The imported row holds exactly the cells a list line keeps for the row.
    EXPECT_EQ(imported.Row(0)->cells, cells);
    EXPECT_EQ(imported.Cell(0, farm::kColVersion), "=1+2") << "the guard is taken off again";
    // After import the MAC cell starts with an apostrophe, while the version loses its guard.
    EXPECT_EQ(imported.Cell(0, farm::kColMac), "'" + sim::MacForAddress("127.71.3.1"));

    // The table is refilled from the imported rows through Read, then exported again; identical
    // bytes show that the round trip is stable.
    farm_.table().Clear();
    imported.Read([&](const std::vector<farm::DeviceRow>& rows) {
        for (const auto& r : rows) farm_.table().AppendRow(r);
    });
    ASSERT_EQ(Export(second), farm_ops::ListExportOutcome::Done);
    EXPECT_EQ(FileText(second), FileText(first));

    // A file that cannot be read returns false and leaves the earlier import's two rows in place.
    EXPECT_FALSE(farm_ops::ImportDeviceList(farm_.folder().File("absent.csv"), imported));
    EXPECT_EQ(imported.RowCount(), 2) << "an unreadable file leaves the list alone";
}

}  // namespace
