/*
 * The box is built here instead of through the static helpers, so its text format can be set to
 * plain before it is shown modally.
 */
#include "common_ui/plain_message.h"

namespace common_ui {

QMessageBox::StandardButton PlainMessage(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                         const QString& text, QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, caption, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace common_ui
