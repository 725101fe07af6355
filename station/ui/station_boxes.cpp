/*
 * Maps each station box purpose to a plain-text message box with its caption, icon and buttons.
 * Question purposes return whether Yes was pressed, and every other purpose returns true.
 */
#include "station/ui/station_boxes.h"

#include <QMessageBox>

#include "common_ui/plain_message.h"
#include "station/core/e2_serial.h"

namespace station_ui {

bool ShowBox(QWidget* parent, StationBox box, const QString& text) {
    const QMessageBox::StandardButtons yesNo = QMessageBox::Yes | QMessageBox::No;
    // Refusal texts may carry a device's or the operator's words: shown as plain text.
    switch (box) {
        case StationBox::MissingMac:
            common_ui::PlainMessage(parent, QMessageBox::Information, QStringLiteral("Info"), text);
            return true;
        case StationBox::Busy:
            common_ui::PlainMessage(parent, QMessageBox::Information, QString::fromUtf8(station::kBusyCaption), text);
            return true;
        case StationBox::Confirm:
            return common_ui::PlainMessage(parent, QMessageBox::Question, QStringLiteral("Question"), text, yesNo) ==
                   QMessageBox::Yes;
        case StationBox::ConfirmUpgradeAll:
            return common_ui::PlainMessage(parent, QMessageBox::Question, QStringLiteral("Query"), text, yesNo) ==
                   QMessageBox::Yes;
        // Notice breaks out to the uncaptioned information box below, which a value outside the
        // listed cases also reaches.
        case StationBox::Notice:
            break;
    }
    common_ui::PlainMessage(parent, QMessageBox::Information, QString(), text);
    return true;
}

}  // namespace station_ui
