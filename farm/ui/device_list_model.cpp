/*
 * Adapts the core DeviceTable to Qt in two steps. Record runs on whichever thread changed the
 * table, under the table's lock, and folds each change into pending_: a reset clears everything
 * else, appended row runs merge, and data changes widen one row span and one column, or all
 * columns. The first record after a sync queues Sync on the model's thread. Sync takes pending_
 * and the row count together, then sends either one reset, or one insert per run followed by at
 * most one dataChanged. rows_ is what rowCount reports, so the view lags the table until Sync
 * runs.
 */
#include "farm/ui/device_list_model.h"

#include <QMetaObject>
#include <algorithm>

#include "farm/core/device_row.h"

namespace farm_ui {

DeviceListModel::DeviceListModel(farm::DeviceTable& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {
    rows_ = table_.RowCount();
    // Changes reported from here on are recorded; Sync's row-count check turns any mismatch into a
    // reset.
    table_.SetChangeCallback([this](const farm::TableChange& change) { Record(change); });
}

// Removes the callback, so the table cannot call into a model that no longer exists.
DeviceListModel::~DeviceListModel() { table_.SetChangeCallback({}); }

// A flat table: a valid parent has no children.
int DeviceListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int DeviceListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : farm::kDeviceColumnCount;
}

CellPaint DeviceListModel::Paint(int row, int column) const {
    CellPaint p;
    p.text = QString::fromStdString(table_.Cell(row, column));
    if (auto style = table_.Style(row, column)) p.style = *style;
    return p;
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const int row = index.row();
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return QString::fromStdString(table_.Cell(row, column));
        case Qt::TextAlignmentRole:
            return int(Qt::AlignCenter);
        case Qt::BackgroundRole:
            // A cell without a style of its own falls back to a default-constructed CellStyle.
            return ToQColor(table_.Style(row, column).value_or(farm::CellStyle{}).background);
        case Qt::ForegroundRole:
            return ToQColor(table_.Style(row, column).value_or(farm::CellStyle{}).text);
        case SelectedBackgroundRole:
            return ToQColor(table_.Style(row, column).value_or(farm::CellStyle{}).selectedBackground);
        case SelectedTextRole:
            return ToQColor(table_.Style(row, column).value_or(farm::CellStyle{}).selectedText);
        default:
            return {};
    }
}

QVariant DeviceListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= farm::kDeviceColumnCount) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (role == Qt::DisplayRole) return QString::fromUtf8(farm::ColumnHeader(section, lang_));
    return {};
}

void DeviceListModel::SetLanguage(common::Lang lang) {
    lang_ = lang;
    emit headerDataChanged(Qt::Horizontal, 0, farm::kDeviceColumnCount - 1);
}

void DeviceListModel::Record(const farm::TableChange& change) {
    std::lock_guard lock(pendingMutex_);
    Pending& p = pending_;
    switch (change.kind) {
        case farm::TableChange::Kind::Reset:
            // A reset tells the view everything; what came before it is moot.
            p.reset = true;
            // Inserts and data changes recorded before a reset are dropped, because the reset
            // covers them.
            p.inserts.clear();
            p.dirtyFirst = p.dirtyLast = -1;
            p.dirtyColumn = -2;
            break;
        case farm::TableChange::Kind::RowsInserted:
            if (p.reset) break;
            // Runs merge only when they are contiguous: a pending run (3, 5) followed by rows 6 to
            // 8 becomes (3, 8), while rows 10 to 12 would start a new run.
            if (!p.inserts.empty() && p.inserts.back().second + 1 == change.firstRow) {
                p.inserts.back().second = change.lastRow;  // appended right after the last run
            } else {
                p.inserts.emplace_back(change.firstRow, change.lastRow);
            }
            break;
        case farm::TableChange::Kind::DataChanged:
            if (p.reset || change.lastRow < change.firstRow) break;
            // The dirty span is the union of every change: rows 4 to 6 and then 2 to 3 give 2 to
            // 6, with the rows in between marked as well.
            p.dirtyFirst = p.dirtyFirst < 0 ? change.firstRow : std::min(p.dirtyFirst, change.firstRow);
            p.dirtyLast = std::max(p.dirtyLast, change.lastRow);
            // The first change sets the column, a change to the same column keeps it, and a
            // different column gives -1, which then stays -1. For example, 2 then 2 keeps 2, and a
            // later 4 gives -1.
            p.dirtyColumn = p.dirtyColumn == -2 ? change.column : (p.dirtyColumn == change.column ? change.column : -1);
            break;
    }
    // At most one Sync is queued at a time; Sync resets pending_, clearing syncQueued, so the next
    // change queues another.
    if (!p.syncQueued) {
        p.syncQueued = true;
        // Queued, so the view hears of changes only on the model's own thread.
        QMetaObject::invokeMethod(this, &DeviceListModel::Sync, Qt::QueuedConnection);
    }
}

void DeviceListModel::Sync() {
    Pending taken;
    int tableRows = 0;
    // Taken under the table's lock: no change can slip between the row count and the record
    // of changes that led to it.
    table_.Read([&](const std::vector<farm::DeviceRow>& rows) {
        std::lock_guard lock(pendingMutex_);
        taken = std::move(pending_);
        pending_ = Pending{};
        tableRows = static_cast<int>(rows.size());
    });

    bool reset = taken.reset;
    if (!reset) {
        int expected = rows_;
        for (const auto& [first, last] : taken.inserts) expected += last - first + 1;
        // With rows_ = 10 and one run (10, 14), the table must hold 15 rows; any other count
        // triggers a reset.
        reset = expected != tableRows;  // cannot happen unless a change went unreported
    }
    if (reset) {
        beginResetModel();
        rows_ = tableRows;
        endResetModel();
        ++signalCounts_.resets;
        return;
    }
    for (const auto& [first, last] : taken.inserts) {
        // Each run is announced where it happened, and rows_ grows between begin and end, as Qt
        // requires.
        beginInsertRows({}, first, last);
        rows_ += last - first + 1;
        endInsertRows();
        ++signalCounts_.inserts;
    }
    if (taken.dirtyFirst >= 0 && rows_ > 0) {
        // Rows past the end are clamped to the last row, and an empty model sends no dataChanged.
        const int first = std::min(taken.dirtyFirst, rows_ - 1);
        const int last = std::min(taken.dirtyLast, rows_ - 1);
        // Column -1 means the whole width, from 0 to the last column.
        const int c0 = taken.dirtyColumn >= 0 ? taken.dirtyColumn : 0;
        const int c1 = taken.dirtyColumn >= 0 ? taken.dirtyColumn : farm::kDeviceColumnCount - 1;
        emit dataChanged(index(first, c0), index(last, c1));
        ++signalCounts_.dataChanges;
    }
}

}  // namespace farm_ui
