#pragma once
// The device list control (`CExListCtrl`): a report view whose every cell is painted by the
// program with its own colours, text centred on one line and cut with an ellipsis.
#include <QStyledItemDelegate>
#include <QTableView>

#include "farm/ui/device_list_model.h"

namespace farm_ui {

inline constexpr int kDeviceRowHeight = 25;

class DeviceCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit DeviceCellDelegate(const DeviceListModel& model, QObject* parent = nullptr)
        : QStyledItemDelegate(parent), model_(model) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const DeviceListModel& model_;
};

class CExListCtrl : public QTableView {
    Q_OBJECT
public:
    explicit CExListCtrl(DeviceListModel& model, QWidget* parent = nullptr);

    DeviceListModel& deviceModel() { return model_; }
    // Selected rows in index order.
    std::vector<int> SelectedRows() const;
    void SelectRow(int row, bool addToSelection);
    void DeselectRow(int row);
    // The column widths of the device record, in the current language's headers.
    void ApplyColumnWidths();

signals:
    void rowClicked(int row);  // a click on a row (left button)
    void emptyClicked();       // a click outside every row
    void contextRequested(QPoint globalPos);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    DeviceListModel& model_;
    DeviceCellDelegate delegate_;
};

}  // namespace farm_ui
