/*
 * Shows the device model in a table view whose cells are all drawn by DeviceCellDelegate from the
 * model's Paint, in the cell's own normal or selected colours. Mouse releases and context-menu
 * requests become signals for the window to act on. Selection goes through the view's selection
 * model, and SelectRow and DeselectRow ignore rows outside the model's current row count. Column
 * widths come from the core's column table.
 */
#include "farm/ui/device_list_view.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>
#include <set>

#include "farm/core/device_row.h"

namespace farm_ui {

void DeviceCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // One read of the cell gives both text and style; the selection state only chooses between the
    // two colour pairs.
    const CellPaint cell = model_.Paint(index.row(), index.column());
    const bool selected = option.state & QStyle::State_Selected;
    const farm::Rgb background = selected ? cell.style.selectedBackground : cell.style.background;
    const farm::Rgb text = selected ? cell.style.selectedText : cell.style.text;

    // Save and restore keep this cell's pen and font from carrying over to the next cell.
    painter->save();
    painter->fillRect(option.rect, ToQColor(background));
    painter->setPen(ToQColor(text));
    painter->setFont(option.font);
    // A 3-pixel margin on each side, so a 100-pixel cell leaves 94 pixels for text.
    const QRect area = option.rect.adjusted(3, 0, -3, 0);
    const QString shown = option.fontMetrics.elidedText(cell.text, Qt::ElideRight, area.width());
    painter->drawText(area, Qt::AlignCenter | Qt::TextSingleLine, shown);
    painter->restore();
}

CExListCtrl::CExListCtrl(DeviceListModel& model, QWidget* parent)
    : QTableView(parent), model_(model), delegate_(model) {
    // The delegate is a member, so it lives exactly as long as the view that uses it.
    setModel(&model_);
    setItemDelegate(&delegate_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);  // the window sorts the store itself
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setShowGrid(true);
    setGridStyle(Qt::SolidLine);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // The row header is hidden but still sets the row height, fixed at kDeviceRowHeight.
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(kDeviceRowHeight);
    verticalHeader()->setDefaultSectionSize(kDeviceRowHeight);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setStretchLastSection(false);
    // A 12-pixel font, as the list was laid out for: a MAC address fits its column.
    QFont f = font();
    f.setPixelSize(12);
    setFont(f);
    ApplyColumnWidths();
}

void CExListCtrl::ApplyColumnWidths() {
    // Widths are taken by column index from the core's column table.
    for (int c = 0; c < farm::kDeviceColumnCount; ++c) setColumnWidth(c, farm::kDeviceColumns[c].width);
}

std::vector<int> CExListCtrl::SelectedRows() const {
    // The set sorts the rows and removes duplicates, giving index order whatever order the
    // selection model reports them in.
    std::set<int> rows;
    if (selectionModel()) {
        for (const QModelIndex& i : selectionModel()->selectedRows()) rows.insert(i.row());
    }
    return {rows.begin(), rows.end()};
}

void CExListCtrl::SelectRow(int row, bool addToSelection) {
    if (row < 0 || row >= model_.rowCount()) return;
    auto flags = QItemSelectionModel::Rows | QItemSelectionModel::Select;
    // Without Clear, the row is added to whatever is already selected.
    if (!addToSelection) flags |= QItemSelectionModel::Clear;
    selectionModel()->select(model_.index(row, 0), flags);
}

void CExListCtrl::DeselectRow(int row) {
    if (row < 0 || row >= model_.rowCount()) return;
    selectionModel()->select(model_.index(row, 0), QItemSelectionModel::Rows | QItemSelectionModel::Deselect);
}

void CExListCtrl::mouseReleaseEvent(QMouseEvent* event) {
    QTableView::mouseReleaseEvent(event);
    // The view handles the release first; only the left button emits a signal.
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex hit = indexAt(event->position().toPoint());
    if (hit.isValid()) {
        emit rowClicked(hit.row());
    } else {
        emit emptyClicked();
    }
}

// Only the global position is passed on; whatever receives contextRequested decides what to show.
void CExListCtrl::contextMenuEvent(QContextMenuEvent* event) { emit contextRequested(event->globalPos()); }

}  // namespace farm_ui
