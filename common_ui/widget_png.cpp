#include "common_ui/widget_png.h"

#include <QApplication>
#include <cstdio>

namespace common_ui {

bool SaveWidgetPng(QWidget& widget, const QString& path) {
    QApplication::processEvents();  // what is queued for the widget lands first
    const bool ok = widget.grab().save(path, "PNG");
    std::fprintf(ok ? stdout : stderr, "%s %s\n", ok ? "wrote" : "could not write", path.toLocal8Bit().constData());
    return ok;
}

}  // namespace common_ui
