#pragma once
// The device store of Rigvane: rows of 25 text cells plus per-cell styles. Any thread may use
// it (one mutex); workers write it directly and a change callback lets the window repaint.
//
// Row order is meaningful (row numbers, "selected rows in index order", the sort followed by a
// reclassification), so sorting reorders the store itself and the styles move with their rows.
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "farm/core/device_row.h"

namespace farm {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb kRed{255, 0, 0};
inline constexpr Rgb kGreen{0, 255, 0};
inline constexpr Rgb kDefaultBackground{255, 255, 240};
inline constexpr Rgb kDefaultText{0, 0, 0};
inline constexpr Rgb kDefaultSelectedBackground{100, 100, 200};
inline constexpr Rgb kDefaultSelectedText{0, 0, 0};

struct CellStyle {
    Rgb background = kDefaultBackground;
    Rgb text = kDefaultText;
    Rgb selectedBackground = kDefaultSelectedBackground;
    Rgb selectedText = kDefaultSelectedText;
    bool operator==(const CellStyle&) const = default;
};

struct CellKey {
    int row;
    int column;
    auto operator<=>(const CellKey&) const = default;
};

// Only styled cells have an entry; every other cell draws with the defaults.
using CellStyles = std::map<CellKey, CellStyle>;

struct DeviceTableSnapshot {
    std::vector<DeviceRow> rows;
    CellStyles styles;
};

struct TableChange {
    enum class Kind {
        RowsInserted,  // rows firstRow..lastRow are new; later rows moved down
        DataChanged,   // cells or styles of rows firstRow..lastRow, one column or all (-1)
        Reset,         // the table was cleared or its rows reordered
    };
    Kind kind;
    int firstRow = 0;
    int lastRow = -1;
    int column = -1;
    bool operator==(const TableChange&) const = default;
};

// Access to the rows and styles while the table's lock is held (see DeviceTable::Edit).
class TableEditor {
public:
    int RowCount() const { return static_cast<int>(rows_.size()); }
    const DeviceRow& Row(int row) const { return rows_[static_cast<std::size_t>(row)]; }
    DeviceRow& MutableRow(int row) { return rows_[static_cast<std::size_t>(row)]; }
    void ClearStyles() { styles_.clear(); }
    void SetBackground(int row, int column, Rgb colour);

private:
    friend class DeviceTable;
    TableEditor(std::vector<DeviceRow>& rows, CellStyles& styles) : rows_(rows), styles_(styles) {}
    std::vector<DeviceRow>& rows_;
    CellStyles& styles_;
};

class DeviceTable {
public:
    // Called after every change, on the changing thread, with the table's lock held, so that the
    // receiver sees changes in the order they were made. It must only hand the change on (for
    // example queue a signal) and never call back into the table.
    using ChangeCallback = std::function<void(const TableChange&)>;

    DeviceTable() = default;
    DeviceTable(const DeviceTable&) = delete;
    DeviceTable& operator=(const DeviceTable&) = delete;

    void SetChangeCallback(ChangeCallback callback);

    int RowCount() const;
    // Inserts at index (clamped to 0..RowCount()); later rows and their styles move down.
    // Returns the index the row got.
    int InsertRow(int index, DeviceRow row = {});
    int AppendRow(DeviceRow row);
    // false when (row, column) is outside the table.
    bool SetCell(int row, int column, std::string text);
    // Empty outside the table.
    std::string Cell(int row, int column) const;
    std::optional<DeviceRow> Row(int row) const;

    // Removes every row and every style.
    void Clear();
    void ClearStyles();
    bool SetBackground(int row, int column, Rgb colour);
    std::optional<CellStyle> Style(int row, int column) const;
    std::size_t StyleCount() const;

    DeviceTableSnapshot Snapshot() const;

    // order[i] is the current index of the row that becomes row i. Refused (false) unless
    // order is a permutation of 0..RowCount()-1.
    bool Reorder(const std::vector<int>& order);
    // Stable sort by `less`; styles follow their rows.
    void SortRows(const std::function<bool(const DeviceRow&, const DeviceRow&)>& less);
    // The same with a number each row gives once, not once per comparison (a list of 20,000
    // rows is compared some 300,000 times).
    void SortRowsByNumber(const std::function<double(const DeviceRow&)>& key,
                          const std::function<bool(double, double)>& less);

    // Runs fn with the lock held and then reports one change of every row and column. fn must
    // not call the table. Used by passes that touch every row at once.
    void Edit(const std::function<void(TableEditor&)>& fn);
    // Runs fn on the rows with the lock held, without copying them. fn must not call the table.
    void Read(const std::function<void(const std::vector<DeviceRow>&)>& fn) const;

private:
    bool InRange(int row, int column) const;
    void Notify(const TableChange& change) const;
    bool ReorderLocked(const std::vector<int>& order);

    mutable std::mutex mutex_;
    std::vector<DeviceRow> rows_;
    CellStyles styles_;
    ChangeCallback callback_;
};

}  // namespace farm
