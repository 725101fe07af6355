#pragma once
// The colour the device list really painted for a cell: the view's viewport is grabbed and
// sampled near the cell's top-left corner, away from the centred text and the grid lines.
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPixmap>

#include "farm/ui/device_list_view.h"

namespace gui_test {

inline QColor PaintedBackground(farm_ui::CExListCtrl& list, int row, int column) {
    const QModelIndex index = list.model()->index(row, column);
    list.scrollTo(index);
    QApplication::processEvents();
    const QRect cell = list.visualRect(index);
    const QImage image = list.viewport()->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(
        QPoint(static_cast<int>((cell.left() + 2) * ratio), static_cast<int>((cell.top() + 2) * ratio)));
}

}  // namespace gui_test
