#pragma once
// Message boxes whose text is shown as it is: text from a device or typed by the operator
// may look like markup, and QMessageBox would otherwise render it as rich text.
#include <QMessageBox>
#include <QString>

namespace common_ui {

QMessageBox::StandardButton PlainMessage(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                         const QString& text, QMessageBox::StandardButtons buttons = QMessageBox::Ok);

}  // namespace common_ui
