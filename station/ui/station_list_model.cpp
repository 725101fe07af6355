#include "station/ui/station_list_model.h"

#include <QMetaObject>

namespace station_ui {

StationListModel::StationListModel(station::StationDeviceList& list, QObject* parent)
    : QAbstractTableModel(parent), list_(list) {}

int StationListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int StationListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(station::kListColumns);
}

QVariant StationListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        return QString::fromStdString(rows_[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())]);
    }
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    return {};
}

QVariant StationListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= static_cast<int>(station::kListColumns)) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    // After a switch to English the last title is written as one word.
    if (section == station::kColHostName && lang_ == common::Lang::En) return QStringLiteral("HostName");
    return QString::fromUtf8(station::DeviceListTitles()[static_cast<std::size_t>(section)].in(lang_));
}

void StationListModel::Changed() {
    if (syncQueued_.exchange(true)) return;
    QMetaObject::invokeMethod(this, &StationListModel::Sync, Qt::QueuedConnection);
}

void StationListModel::Sync() {
    syncQueued_.store(false);
    std::vector<station::ListRow> rows = list_.Rows();
    if (rows.size() == rows_.size()) {
        rows_ = std::move(rows);
        if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
        return;
    }
    // Rows only grow between searches; a shrink is a new search.
    if (rows.size() > rows_.size()) {
        const int first = static_cast<int>(rows_.size());
        beginInsertRows({}, first, static_cast<int>(rows.size()) - 1);
        const std::size_t old = rows_.size();
        rows_ = std::move(rows);
        endInsertRows();
        if (old > 0) emit dataChanged(index(0, 0), index(static_cast<int>(old) - 1, columnCount() - 1));
        return;
    }
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void StationListModel::SetLanguage(common::Lang lang) {
    lang_ = lang;
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

const station::ListRow* StationListModel::Row(int row) const {
    return row >= 0 && row < static_cast<int>(rows_.size()) ? &rows_[static_cast<std::size_t>(row)] : nullptr;
}

}  // namespace station_ui
