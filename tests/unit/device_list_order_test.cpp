// How the device list orders rows by a column and finds rows by a search text.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "farm/core/device_search.h"
#include "farm/core/device_sort.h"

namespace {

// Collapses a comparison result to -1, 0 or 1, so the cases check only its direction; a result of
// 7 counts as 1.
int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Each pair is compared both ways, and the swapped call must give the opposite sign, so every rule
// must be antisymmetric and a tie must be 0 in both directions.
TEST(DeviceListOrder, EachColumnComparesByItsOwnRule) {
    struct Case {
        int column;
        const char* a;
        const char* b;
        int expected;
    };
    // The No. column reads numbers, so 9 sorts before 10 although "10" is smaller as text;
    // addresses compare octet by octet; running times and states compare by length first, so "99"
    // precedes "100"; hashrates tie when less than 1 apart; PLL compares the sum of its values.
    const Case cases[] = {
        {farm::kColNo, "9", "10", -1},
        {farm::kColIp, "192.168.1.9", "192.168.1.10", -1},
        {farm::kColIp, "10.0.0.1", "9.255.255.255", 1},
        {farm::kColIp, "", "255.255.255.254", 1},            // unreadable after every address
        {farm::kColRunningTime, "9M59S", "1H00M00S", -1},    // shorter first
        {farm::kColRunningTime, "5h00m00s", "5H00M00S", 0},  // then without regard to case
        {farm::kColState, "99", "100", -1},
        {farm::kColState, "12", "9x", 1},         // equal lengths: by number
        {farm::kColHashrate, "10.2", "10.9", 0},  // less than 1 GH/s apart
        {farm::kColHashrate, "10.2", "11.3", -1},
        {farm::kColHashrate, "abc", "0.5", 0},
        {farm::kColPll, "500 500 500", "600 600 100", 1},  // sums 1500 and 1300, not text
        {farm::kColDevType, "qv-j3", "QV-J3", 0},
        {farm::kColDevType, "QV-J3", "QV-P3", -1},
    };
    for (const Case& c : cases) {
        // Names the failing pair in the output, since one loop walks every case.
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(Sign(farm::CompareColumnTexts(c.column, c.a, c.b)), c.expected);
        EXPECT_EQ(Sign(farm::CompareColumnTexts(c.column, c.b, c.a)), -c.expected);
    }
}

// The three rates near 10 are each less than 1 apart and so tie; a stable sort must keep them in
// input order 10.5, 10.2, 10.9 in both directions, with only 30 moving.
TEST(DeviceListOrder, SortIsStableInBothDirectionsAndMovesStyles) {
    farm::DeviceTable table;
    for (const char* rate : {"10.5", "10.2", "30", "10.9"}) {
        farm::DeviceRow row;
        row[farm::kColHashrate] = rate;
        table.AppendRow(row);
    }
    // Marks the 10.9 row; it stays at row 3 after the descending sort and moves to row 2 after the
    // ascending one, and the style must be found there.
    table.SetBackground(3, farm::kColHashrate, farm::kRed);
    auto rates = [&] {
        std::vector<std::string> out;
        for (int r = 0; r < table.RowCount(); ++r) out.push_back(table.Cell(r, farm::kColHashrate));
        return out;
    };
    farm::SortDeviceTable(table, farm::kColHashrate, false);
    EXPECT_EQ(rates(), (std::vector<std::string>{"30", "10.5", "10.2", "10.9"}));
    EXPECT_TRUE(table.Style(3, farm::kColHashrate).has_value());
    farm::SortDeviceTable(table, farm::kColHashrate, true);
    EXPECT_EQ(rates(), (std::vector<std::string>{"10.5", "10.2", "10.9", "30"}));
    EXPECT_TRUE(table.Style(2, farm::kColHashrate).has_value());
}

// Numeric columns are sorted by a number read once per row; the order must be the one the
// column's comparison gives, ties and unreadable cells included.
TEST(DeviceListOrder, EverySortKeepsTheOrderOfItsColumnsComparison) {
    // Each inner list gives one row's text for each entry of columns, in the same order, mixing
    // empty, unreadable, negative, zero-padded and out-of-range values.
    const std::vector<std::vector<const char*>> cells = {
        {"10", "192.168.1.10", "10.2", "500 500 500", "12", "QV-J3"},
        {"9", "192.168.1.9", "11.3", "600 600 100", "9x", "qv-j3"},
        {"", "", "abc", "", "", ""},
        {"10", "10.0.0.1", "10.9", "x", "100", "QV-P3"},
        {"-3", "9.255.255.255", "-2.5", "1500", "99", "QV-W3"},
        {"7", "999.1.1.1", "1e3", "700 800", "007", "QV-J3"},
    };
    const int columns[] = {farm::kColNo,  farm::kColIp,    farm::kColHashrate,
                           farm::kColPll, farm::kColState, farm::kColDevType};
    for (std::size_t k = 0; k < std::size(columns); ++k) {
        for (const bool ascending : {true, false}) {
            const int column = columns[k];
            SCOPED_TRACE(::testing::Message() << "column " << column << (ascending ? " ascending" : " descending"));
            farm::DeviceTable table;
            std::vector<std::string> texts;
            for (std::size_t r = 0; r < cells.size(); ++r) {
                farm::DeviceRow row;
                row[column] = cells[r][k];
                // The MAC column carries the row's original index, so each sorted row can be
                // traced back.
                row[farm::kColMac] = std::to_string(r);  // which row it was
                table.AppendRow(row);
                texts.push_back(cells[r][k]);
            }
            std::vector<int> expected(cells.size());
            std::iota(expected.begin(), expected.end(), 0);
            // The reference order applies the column comparison to the original texts; descending
            // tests c > 0 instead of reversing, so ties keep their input order in both directions.
            std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
                const int c = farm::CompareColumnTexts(column, texts[static_cast<std::size_t>(a)],
                                                       texts[static_cast<std::size_t>(b)]);
                return ascending ? c < 0 : c > 0;
            });
            farm::SortDeviceTable(table, column, ascending);
            for (std::size_t r = 0; r < cells.size(); ++r) {
                EXPECT_EQ(table.Cell(static_cast<int>(r), farm::kColMac), std::to_string(expected[r])) << "row " << r;
            }
        }
    }
}

// Cells are searched row by row, so a match in row 0 wins over any in row 1; letters match without
// regard to case, and a text that is not a valid expression gives an error message instead of a
// cell.
TEST(DeviceListSearch, FindsTheFirstCellRowByRowAndRefusesBadExpressions) {
    farm::DeviceTable table;
    farm::DeviceRow a;
    a[farm::kColIp] = "10.0.0.50";
    a[farm::kColMac] = "A1B2C3D4E5F6";
    a[farm::kColChipNum] = "126";
    table.AppendRow(a);
    farm::DeviceRow b;
    b[farm::kColIp] = "10.0.0.5";
    b[farm::kColVersion] = "v2";
    b[farm::kColAlgorithm] = "Scrypt";
    table.AppendRow(b);

    // Expected outcome with the found row and column; -1 in both when no cell is reported.
    struct Case {
        const char* text;
        farm::SearchOutcome outcome;
        int row;
        int column;
    };
    const Case cases[] = {
        {"", farm::SearchOutcome::EmptyText, -1, -1},
        {"a1b2", farm::SearchOutcome::Found, 0, farm::kColMac},
        {"^10\\.0\\.0\\.5$", farm::SearchOutcome::Found, 1, farm::kColIp},
        {"V\\d", farm::SearchOutcome::Found, 1, farm::kColVersion},
        // \D stays "not a digit": lower-casing the expression would have made it \d.
        {"^\\D+$", farm::SearchOutcome::Found, 1, farm::kColAlgorithm},
        {"^\\d+$", farm::SearchOutcome::Found, 0, farm::kColChipNum},
        {"[unclosed", farm::SearchOutcome::InvalidExpression, -1, -1},
        {"(a", farm::SearchOutcome::InvalidExpression, -1, -1},
        {"zzz", farm::SearchOutcome::NotFound, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const farm::SearchResult r = farm::SearchDeviceTable(table, c.text);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.row, c.row);
        EXPECT_EQ(r.column, c.column);
        if (c.outcome == farm::SearchOutcome::InvalidExpression) {
            EXPECT_FALSE(r.error.empty());
        }
    }
}

}  // namespace
