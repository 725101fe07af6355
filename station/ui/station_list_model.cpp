/*
 * Mirrors the core device list for a Qt view. Changed may be called from any thread and queues one
 * Sync on the model's thread. Sync takes the core's pending changes and applies them either as a
 * full replacement or as in-place edits followed by appended rows. A MAC-to-row index beside the
 * rows answers RowOfMac. A full replacement that keeps every listed MAC is treated as a
 * reordering, so persistent indexes, and with them the view's selection, follow each board to its
 * new row.
 */
#include "station/ui/station_list_model.h"

#include <QMetaObject>

namespace station_ui {

StationListModel::StationListModel(station::StationDeviceList& list, QObject* parent)
    : QAbstractTableModel(parent), list_(list) {}

int StationListModel::rowCount(const QModelIndex& parent) const {
    // A flat table: a valid parent has no child rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int StationListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(station::kListColumns);
}

QVariant StationListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    // The tooltip repeats the cell text, so a clipped cell can still be read.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        return QString::fromStdString(
            rows_[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())]);
    }
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    return {};
}

QVariant StationListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Other orientations, roles and out-of-range sections fall back to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= static_cast<int>(station::kListColumns)) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    // After a switch to English the last title is written as one word.
    if (section == station::kColHostName && lang_ == common::Lang::En) return QStringLiteral("HostName");
    return QString::fromUtf8(station::DeviceListTitles()[static_cast<std::size_t>(section)].in(lang_));
}

void StationListModel::Changed() {
    // exchange returns the old value: the first caller after a sync sets the flag and queues, and
    // later callers return, so many changes cost one Sync.
    if (syncQueued_.exchange(true)) return;
    QMetaObject::invokeMethod(this, &StationListModel::Sync, Qt::QueuedConnection);
}

void StationListModel::Sync() {
    // Cleared before the changes are taken, so a change made during this Sync queues another sync
    // instead of being lost.
    syncQueued_.store(false);
    station::ListChanges changes = list_.TakeChanges();
    if (changes.reset) {
        TakeAll(std::move(changes.all));
        return;
    }
    if (changes.rows.empty()) return;
    int firstChanged = -1, lastChanged = -1;
    // appendFrom starts at the size, meaning nothing to append; the loop stops at the first index
    // past the current rows.
    std::size_t appendFrom = changes.rows.size();
    for (std::size_t i = 0; i < changes.rows.size(); ++i) {
        auto& [index, row] = changes.rows[i];
        if (index >= rows_.size()) {
            appendFrom = i;
            break;
        }
        rows_[index] = std::move(row);
        // The dataChanged range runs from the first changed index seen to the last one seen;
        // changes at 2, 3 and 5 give rows 2 to 5.
        if (firstChanged < 0) firstChanged = static_cast<int>(index);
        lastChanged = static_cast<int>(index);
    }
    if (firstChanged >= 0) emit dataChanged(index(firstChanged, 0), index(lastChanged, columnCount() - 1));
    if (appendFrom == changes.rows.size()) return;
    // Rows only grow at the end between two resets, so the new ones follow the old ones.
    const int first = static_cast<int>(rows_.size());
    // With 10 rows and 12 changes whose appends start at entry 9, three rows are new: first 10,
    // last 12.
    const int last = first + static_cast<int>(changes.rows.size() - appendFrom) - 1;
    beginInsertRows({}, first, last);
    for (std::size_t i = appendFrom; i < changes.rows.size(); ++i) {
        rows_.push_back(std::move(changes.rows[i].second));
        // New rows join the MAC index as they are appended; emplace keeps an existing entry for a
        // duplicate MAC.
        rowOfMac_.emplace(rows_.back()[station::kColMac], static_cast<int>(rows_.size()) - 1);
    }
    endInsertRows();
}

void StationListModel::TakeAll(std::vector<station::ListRow> rows) {
    // A sort (perhaps with boards added): every board still listed keeps its selection.
    bool reorder = !rows_.empty() && rows.size() >= rows_.size();
    std::unordered_map<std::string, int> newRow;
    if (reorder) {
        for (std::size_t i = 0; i < rows.size(); ++i) newRow.emplace(rows[i][station::kColMac], static_cast<int>(i));
        for (const auto& r : rows_) {
            // Any old MAC missing from the new rows makes this a plain reset: old {A,B} with new
            // {B,C,A} is a reorder, while new {B,C} is a reset.
            if (!newRow.count(r[station::kColMac])) {
                reorder = false;
                break;
            }
        }
    }
    if (!reorder) {
        beginResetModel();
        rows_ = std::move(rows);
        Reindex();
        endResetModel();
        return;
    }
    const std::size_t old = rows_.size();
    // Growth is first inserted as empty rows at the end, so the layout change below maps between
    // equal row counts.
    if (rows.size() > old) {
        beginInsertRows({}, static_cast<int>(old), static_cast<int>(rows.size()) - 1);
        rows_.resize(rows.size());
        endInsertRows();
    }
    emit layoutAboutToBeChanged();
    // Each persistent index maps, by its old row's MAC, to that board's new row; rows just
    // inserted (row >= old) and unknown MACs map to an invalid index.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& i : from) {
        auto it = i.row() < static_cast<int>(old)
                      ? newRow.find(rows_[static_cast<std::size_t>(i.row())][station::kColMac])
                      : newRow.end();
        to.push_back(it == newRow.end() ? QModelIndex() : index(it->second, i.column()));
    }
    // rows_ is replaced only after the mapping, because the mapping reads the old rows.
    rows_ = std::move(rows);
    Reindex();
    changePersistentIndexList(from, to);
    emit layoutChanged();
}

void StationListModel::Reindex() {
    rowOfMac_.clear();
    // emplace keeps the first row of a duplicate MAC.
    for (std::size_t i = 0; i < rows_.size(); ++i) rowOfMac_.emplace(rows_[i][station::kColMac], static_cast<int>(i));
}

std::optional<int> StationListModel::RowOfMac(const std::string& mac) const {
    auto it = rowOfMac_.find(mac);
    if (it == rowOfMac_.end()) return std::nullopt;
    return it->second;
}

void StationListModel::SetLanguage(common::Lang lang) {
    lang_ = lang;
    // Every header text depends on lang_, so all horizontal sections are announced as changed.
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

const station::ListRow* StationListModel::Row(int row) const {
    // Null for any row out of range, including a negative one.
    return row >= 0 && row < static_cast<int>(rows_.size()) ? &rows_[static_cast<std::size_t>(row)] : nullptr;
}

}  // namespace station_ui
