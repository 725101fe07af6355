#pragma once
// The station's device list for the view: the rows of the core's list, copied on the window
// thread after each change (one reset per batch of changes, not one signal per cell).
#include <QAbstractTableModel>
#include <atomic>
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

private:
    station::StationDeviceList& list_;
    std::vector<station::ListRow> rows_;
    common::Lang lang_ = common::Lang::Cn;
    std::atomic<bool> syncQueued_{false};
};

}  // namespace station_ui
