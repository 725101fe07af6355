/*
 * Exercises DeviceTable, rows of cell texts with styles kept per row and column. It refuses cells
 * outside the table and moves styles with their rows on insert, reorder and sort. It reports each
 * change through one callback in call order, and it stays consistent while several threads write
 * and one reads snapshots. Rows are told apart by their IP text, read back through Snapshot.
 */
#include "farm/core/device_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using farm::DeviceRow;
using farm::TableChange;

// Builds a row whose IP cell serves as its name, so a row can be followed through moves.
DeviceRow RowNamed(const std::string& ip) {
    DeviceRow r;
    r[farm::kColIp] = ip;
    return r;
}

std::vector<std::string> Ips(const farm::DeviceTable& table) {
    std::vector<std::string> ips;
    for (const auto& r : table.Snapshot().rows) ips.push_back(r[farm::kColIp]);
    return ips;
}

// Out-of-range rows and columns, negative ones included, are refused without effect: reads give
// empty text or no row, and a refused background adds no style.
TEST(DeviceTable, CellsOutsideTheTableAreRefused) {
    farm::DeviceTable table;
    table.AppendRow(RowNamed("10.0.0.1"));
    EXPECT_TRUE(table.SetCell(0, farm::kColPowerConsumption, "3250 "));
    EXPECT_EQ(table.Cell(0, farm::kColPowerConsumption), "3250 ");
    EXPECT_FALSE(table.SetCell(1, 0, "x"));
    EXPECT_FALSE(table.SetCell(0, farm::kDeviceColumnCount, "x"));
    EXPECT_FALSE(table.SetCell(-1, 0, "x"));
    // Column 25 is one past the last, as the columns listed in device_row_test run from 0 to 24.
    EXPECT_FALSE(table.SetBackground(0, 25, farm::kRed));
    EXPECT_EQ(table.Cell(3, 1), "");
    EXPECT_FALSE(table.Row(1).has_value());
    EXPECT_EQ(table.StyleCount(), 0u);
}

TEST(DeviceTable, InsertingMovesLaterRowsAndTheirStylesDown) {
    farm::DeviceTable table;
    table.AppendRow(RowNamed("a"));
    table.AppendRow(RowNamed("c"));
    table.SetBackground(0, 3, farm::kGreen);
    table.SetBackground(1, 12, farm::kRed);
    // InsertRow returns where the row went; an index past the end appends, so 99 gives 3 here.
    EXPECT_EQ(table.InsertRow(1, RowNamed("b")), 1);
    EXPECT_EQ(table.InsertRow(99, RowNamed("d")), 3);
    EXPECT_EQ(Ips(table), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(table.Style(0, 3)->background, farm::kGreen);
    // The style of "c" moved from row 1 to row 2, while row 0's style, above the insert, stayed
    // put.
    EXPECT_FALSE(table.Style(1, 12).has_value());
    EXPECT_EQ(table.Style(2, 12)->background, farm::kRed);
    EXPECT_EQ(table.StyleCount(), 2u);
}

TEST(DeviceTable, ReorderingMovesStylesWithTheirRows) {
    farm::DeviceTable table;
    for (const char* ip : {"a", "b", "c"}) table.AppendRow(RowNamed(ip));
    table.SetBackground(0, 3, farm::kGreen);
    table.SetBackground(2, 7, farm::kRed);

    // Entry i names the old row that becomes row i, so {2, 0, 1} puts "c" first; its style at row
    // 2 goes to row 0, and the style of "a" goes from row 0 to row 1.
    EXPECT_TRUE(table.Reorder({2, 0, 1}));
    EXPECT_EQ(Ips(table), (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(table.Style(0, 7)->background, farm::kRed);
    EXPECT_EQ(table.Style(1, 3)->background, farm::kGreen);
    EXPECT_EQ(table.StyleCount(), 2u);

    // A wrong length, a repeated index, an index past the end and a negative one are each refused,
    // and the order is left as it was.
    for (const std::vector<int>& bad : {std::vector<int>{0, 1}, {0, 0, 1}, {0, 1, 3}, {-1, 0, 1}}) {
        EXPECT_FALSE(table.Reorder(bad));
    }
    EXPECT_EQ(Ips(table), (std::vector<std::string>{"c", "a", "b"}));
}

TEST(DeviceTable, SortIsStableAndStylesFollow) {
    farm::DeviceTable table;
    const char* models[][2] = {{"1", "QV-J3"}, {"2", "QV-P3"}, {"3", "QV-J3"}, {"4", "QV-A1"}};
    for (const auto& m : models) {
        DeviceRow r = RowNamed(m[0]);
        r[farm::kColDevType] = m[1];
        table.AppendRow(r);
    }
    table.SetBackground(2, 9, farm::kRed);
    // Rows "1" and "3" share a model and keep their order, so the stable result is 4, 1, 3, 2.
    table.SortRows([](const DeviceRow& a, const DeviceRow& b) { return a[farm::kColDevType] < b[farm::kColDevType]; });
    EXPECT_EQ(Ips(table), (std::vector<std::string>{"4", "1", "3", "2"}));
    EXPECT_EQ(table.Style(2, 9)->background, farm::kRed);
}

TEST(DeviceTable, ChangesAreReportedInOrder) {
    farm::DeviceTable table;
    std::vector<TableChange> seen;
    table.SetChangeCallback([&](const TableChange& c) { seen.push_back(c); });
    table.AppendRow(RowNamed("a"));
    table.AppendRow(RowNamed("b"));
    table.SetCell(1, 9, "QV-J3");
    table.SetBackground(0, 3, farm::kGreen);
    table.Edit([](farm::TableEditor& e) { e.MutableRow(0)[13] = "TD-1"; });
    table.Reorder({1, 0});
    table.Clear();
    using K = TableChange::Kind;
    // Edit reports rows 0 to 1 with no column, the whole table, though it touched one cell;
    // Reorder and Clear each give a Reset.
    const std::vector<TableChange> expected = {
        {K::RowsInserted, 0, 0, -1}, {K::RowsInserted, 1, 1, -1}, {K::DataChanged, 1, 1, 9}, {K::DataChanged, 0, 0, 3},
        {K::DataChanged, 0, 1, -1},  {K::Reset, 0, -1, -1},       {K::Reset, 0, -1, -1},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(table.RowCount(), 0);
    // Clear drops styles along with rows.
    EXPECT_EQ(table.StyleCount(), 0u);
}

// Probe threads insert rows and fill their cells while the window reads snapshots
// (run under TSan).
TEST(DeviceTable, ConcurrentWritersAndReaders) {
    constexpr int kWriters = 4;
    constexpr int kRowsEach = 150;
    farm::DeviceTable table;
    std::atomic<int> notifications{0};
    table.SetChangeCallback([&](const TableChange&) { notifications.fetch_add(1, std::memory_order_relaxed); });
    std::atomic<bool> done{false};

    // Every snapshot must hold together: no style beyond its rows, and any filled model must
    // belong to the same row's IP.
    std::thread reader([&] {
        while (!done.load()) {
            farm::DeviceTableSnapshot snap = table.Snapshot();
            for (const auto& [key, style] : snap.styles) {
                EXPECT_LT(key.row, static_cast<int>(snap.rows.size()));
            }
            for (const auto& row : snap.rows) {
                // A row is inserted with its IP; its model cell may not be written yet.
                EXPECT_FALSE(row[farm::kColIp].empty());
                if (!row[farm::kColDevType].empty()) {
                    EXPECT_EQ(row[farm::kColDevType], "M" + row[farm::kColIp]);
                }
            }
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < kRowsEach; ++i) {
                // Writer and loop index make every IP distinct, so the search below matches
                // exactly one row.
                const std::string ip = std::to_string(w) + "." + std::to_string(i);
                // Insert at the front half of the time, so indexes shift under the other writers.
                int at = table.InsertRow(i % 2 ? 0 : table.RowCount(), RowNamed(ip));
                // The returned index may already be stale; the reader checks only that styles stay
                // inside the rows.
                table.SetBackground(at, 3, farm::kRed);
                // The row may have moved since; find it by its IP, as a worker holding no lock must.
                table.Edit([&](farm::TableEditor& e) {
                    for (int r = 0; r < e.RowCount(); ++r) {
                        if (e.Row(r)[farm::kColIp] == ip) e.MutableRow(r)[farm::kColDevType] = "M" + ip;
                    }
                });
            }
        });
    }
    for (auto& t : writers) t.join();
    // Set only after every writer has joined, so the reader's last snapshots see all rows.
    done = true;
    reader.join();

    // 4 writers times 150 rows each gives 600 rows.
    EXPECT_EQ(table.RowCount(), kWriters * kRowsEach);
    for (const auto& row : table.Snapshot().rows) EXPECT_EQ(row[farm::kColDevType], "M" + row[farm::kColIp]);
    // Each row sends three notifications, one each for the insert, the background and the edit, so
    // 600 rows give 1800.
    EXPECT_EQ(notifications.load(), kWriters * kRowsEach * 3);
}

}  // namespace
