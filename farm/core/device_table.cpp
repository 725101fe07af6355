/*
 * Holds the device rows and a sparse (row, column) style map behind one mutex. Every public method
 * takes the lock, and every change calls Notify while still holding it. Because the map is ordered
 * by row first, InsertRow can find all styles from a given row onward with a single lower_bound.
 * Reorder and both sorts end in ReorderLocked, which checks the permutation and then rebuilds the
 * rows and the style map together.
 */
#include "farm/core/device_table.h"

#include <algorithm>
#include <climits>
#include <numeric>

namespace farm {

// Takes no lock, checks no range and sends no notification; it is safe only inside Edit, which
// holds the lock and reports once afterwards.
void TableEditor::SetBackground(int row, int column, Rgb colour) { styles_[{row, column}].background = colour; }

void DeviceTable::SetChangeCallback(ChangeCallback callback) {
    // Set under the lock so that it cannot change during a Notify on another thread.
    std::lock_guard lock(mutex_);
    callback_ = std::move(callback);
}

int DeviceTable::RowCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(rows_.size());
}

int DeviceTable::InsertRow(int index, DeviceRow row) {
    std::lock_guard lock(mutex_);
    const int count = static_cast<int>(rows_.size());
    // Example: -5 becomes 0 and INT_MAX becomes the row count, which makes it an append.
    index = std::clamp(index, 0, count);
    rows_.insert(rows_.begin() + index, std::move(row));
    if (index < count) {
        // Take out the styles of the rows below and put them back one row lower.
        std::vector<CellStyles::node_type> moved;
        // All affected nodes are taken out before any goes back in; renumbering in place would
        // have row 3's new key 4 collide with row 4's key, which is still there.
        for (auto it = styles_.lower_bound({index, 0}); it != styles_.end();) moved.push_back(styles_.extract(it++));
        for (auto& node : moved) {
            ++node.key().row;
            styles_.insert(std::move(node));
        }
    }
    Notify({TableChange::Kind::RowsInserted, index, index, -1});
    return index;
}

int DeviceTable::AppendRow(DeviceRow row) { return InsertRow(INT_MAX, std::move(row)); }

// Out of range returns false and sends no notification.
bool DeviceTable::SetCell(int row, int column, std::string text) {
    std::lock_guard lock(mutex_);
    if (!InRange(row, column)) return false;
    rows_[static_cast<std::size_t>(row)][column] = std::move(text);
    Notify({TableChange::Kind::DataChanged, row, row, column});
    return true;
}

std::string DeviceTable::Cell(int row, int column) const {
    std::lock_guard lock(mutex_);
    if (!InRange(row, column)) return {};
    return rows_[static_cast<std::size_t>(row)][column];
}

std::optional<DeviceRow> DeviceTable::Row(int row) const {
    std::lock_guard lock(mutex_);
    // Checks only the row; column 0 is always in range.
    if (!InRange(row, 0)) return std::nullopt;
    return rows_[static_cast<std::size_t>(row)];
}

void DeviceTable::Clear() {
    std::lock_guard lock(mutex_);
    rows_.clear();
    styles_.clear();
    Notify({TableChange::Kind::Reset});
}

void DeviceTable::ClearStyles() {
    std::lock_guard lock(mutex_);
    styles_.clear();
    // On an empty table the range is 0..-1.
    Notify({TableChange::Kind::DataChanged, 0, static_cast<int>(rows_.size()) - 1, -1});
}

bool DeviceTable::SetBackground(int row, int column, Rgb colour) {
    std::lock_guard lock(mutex_);
    if (!InRange(row, column)) return false;
    // Creates the entry if needed; its other three colours keep the defaults.
    styles_[{row, column}].background = colour;
    Notify({TableChange::Kind::DataChanged, row, row, column});
    return true;
}

// No range check; nullopt means the cell draws with the defaults.
std::optional<CellStyle> DeviceTable::Style(int row, int column) const {
    std::lock_guard lock(mutex_);
    auto it = styles_.find({row, column});
    if (it == styles_.end()) return std::nullopt;
    return it->second;
}

std::size_t DeviceTable::StyleCount() const {
    std::lock_guard lock(mutex_);
    return styles_.size();
}

DeviceTableSnapshot DeviceTable::Snapshot() const {
    std::lock_guard lock(mutex_);
    // Rows and styles are copied under one lock, so the two match each other.
    return {rows_, styles_};
}

bool DeviceTable::Reorder(const std::vector<int>& order) {
    std::lock_guard lock(mutex_);
    return ReorderLocked(order);
}

void DeviceTable::SortRows(const std::function<bool(const DeviceRow&, const DeviceRow&)>& less) {
    std::lock_guard lock(mutex_);
    // Sorts indices rather than the rows, so that ReorderLocked can move the styles by the same
    // permutation; less runs under the lock and must not call the table.
    std::vector<int> order(rows_.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return less(rows_[static_cast<std::size_t>(a)], rows_[static_cast<std::size_t>(b)]);
    });
    ReorderLocked(order);
}

void DeviceTable::SortRowsByNumber(const std::function<double(const DeviceRow&)>& key,
                                   const std::function<bool(double, double)>& less) {
    std::lock_guard lock(mutex_);
    std::vector<double> keys;
    keys.reserve(rows_.size());
    // Each key is computed once per row; the comparator only indexes into keys.
    for (const DeviceRow& row : rows_) keys.push_back(key(row));
    std::vector<int> order(rows_.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return less(keys[static_cast<std::size_t>(a)], keys[static_cast<std::size_t>(b)]);
    });
    ReorderLocked(order);
}

void DeviceTable::Edit(const std::function<void(TableEditor&)>& fn) {
    std::lock_guard lock(mutex_);
    TableEditor editor(rows_, styles_);
    fn(editor);
    // Reports every row whatever fn changed.
    Notify({TableChange::Kind::DataChanged, 0, static_cast<int>(rows_.size()) - 1, -1});
}

void DeviceTable::Read(const std::function<void(const std::vector<DeviceRow>&)>& fn) const {
    std::lock_guard lock(mutex_);
    fn(rows_);
}

bool DeviceTable::InRange(int row, int column) const {
    return row >= 0 && row < static_cast<int>(rows_.size()) && column >= 0 && column < kDeviceColumnCount;
}

// Every caller already holds mutex_.
void DeviceTable::Notify(const TableChange& change) const {
    if (callback_) callback_(change);
}

bool DeviceTable::ReorderLocked(const std::vector<int>& order) {
    const std::size_t n = rows_.size();
    if (order.size() != n) return false;
    // newIndexOf is the inverse permutation; a slot that is already filled shows a repeated index.
    // Example: order {2,0,1} gives newIndexOf {1,2,0}, so a style on row 2 moves to row 0.
    std::vector<int> newIndexOf(n, -1);
    for (std::size_t i = 0; i < n; ++i) {
        const int old = order[i];
        if (old < 0 || static_cast<std::size_t>(old) >= n || newIndexOf[static_cast<std::size_t>(old)] != -1) {
            // A refused order leaves rows and styles untouched and sends no notification.
            return false;
        }
        newIndexOf[static_cast<std::size_t>(old)] = static_cast<int>(i);
    }
    std::vector<DeviceRow> rows;
    rows.reserve(n);
    for (int old : order) rows.push_back(std::move(rows_[static_cast<std::size_t>(old)]));
    rows_.swap(rows);

    CellStyles styles;
    for (auto& [key, style] : styles_) {
        // A style keyed to a row outside the table is dropped rather than moved.
        if (key.row >= 0 && static_cast<std::size_t>(key.row) < n) {
            styles.emplace(CellKey{newIndexOf[static_cast<std::size_t>(key.row)], key.column}, style);
        }
    }
    styles_.swap(styles);
    Notify({TableChange::Kind::Reset});
    return true;
}

}  // namespace farm
