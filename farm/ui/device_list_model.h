#pragma once
// The device list's Qt model: a view of the core's DeviceTable. Workers change the table from
// any thread; the table's change callback only records what changed and asks, once, for a
// sync on the window thread, which then tells the view with as few signals as it can (one
// insert per run of appended rows, one dataChanged per sync, one reset for a clear or sort).
#include <QAbstractTableModel>
#include <QColor>
#include <mutex>
#include <vector>

#include "common/language.h"
#include "farm/core/device_table.h"

namespace farm_ui {

inline QColor ToQColor(farm::Rgb c) { return QColor(c.r, c.g, c.b); }

// What the delegate needs to paint one cell, taken with two short looks at the table.
struct CellPaint {
    QString text;
    farm::CellStyle style;
};

class DeviceListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role { SelectedBackgroundRole = Qt::UserRole + 1, SelectedTextRole };

    explicit DeviceListModel(farm::DeviceTable& table, QObject* parent = nullptr);
    ~DeviceListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    CellPaint Paint(int row, int column) const;
    void SetLanguage(common::Lang lang);
    farm::DeviceTable& table() { return table_; }

    // Applies what the table reported so far; the window thread calls it through the queue
    // (tests call it to settle the model at once).
    void Sync();

    // How many signals the syncs have sent; tests check that bulk changes stay bulk.
    struct SignalCounts {
        int resets = 0;
        int inserts = 0;
        int dataChanges = 0;
    };
    SignalCounts signalCounts() const { return signalCounts_; }

private:
    struct Pending {
        bool reset = false;
        std::vector<std::pair<int, int>> inserts;  // merged runs, in the order they happened
        int dirtyFirst = -1;
        int dirtyLast = -1;
        int dirtyColumn = -2;  // -2 none yet, -1 every column
        bool syncQueued = false;
    };
    void Record(const farm::TableChange& change);  // any thread, the table's lock held

    farm::DeviceTable& table_;
    common::Lang lang_ = common::Lang::Cn;
    int rows_ = 0;             // the row count the view has been told
    std::mutex pendingMutex_;  // taken after the table's lock, never before
    Pending pending_;
    SignalCounts signalCounts_;
};

}  // namespace farm_ui
