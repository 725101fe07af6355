#pragma once
// The station's device list for the view: the rows of the core's list, taken on the window
// thread after each batch of changes, only the rows that changed. A re-ordering moves the
// view's selection with the boards (by MAC), so an operation goes to the board the operator
// picked whatever sat in that row before.
#include <QAbstractTableModel>
#include <atomic>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/language.h"
#include "station/core/device_list.h"

namespace station_ui {

class StationListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit StationListModel(station::StationDeviceList& list, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Any thread: a sync is queued to the window thread (once until it has run).
    void Changed();
    // Window thread: takes the core's rows now.
    void Sync();
    void SetLanguage(common::Lang lang);
    const station::ListRow* Row(int row) const;
    std::optional<int> RowOfMac(const std::string& mac) const;

private:
    void TakeAll(std::vector<station::ListRow> rows);
    void Reindex();

    station::StationDeviceList& list_;
    std::vector<station::ListRow> rows_;
    std::unordered_map<std::string, int> rowOfMac_;
    common::Lang lang_ = common::Lang::Cn;
    std::atomic<bool> syncQueued_{false};
};

}  // namespace station_ui
