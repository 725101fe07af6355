#pragma once
// A widget as a PNG file, for the programs' --snapshot runs: says on standard output what was
// written (or on standard error what could not be).
#include <QString>
#include <QWidget>

namespace common_ui {

bool SaveWidgetPng(QWidget& widget, const QString& path);

}  // namespace common_ui
