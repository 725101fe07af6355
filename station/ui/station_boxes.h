#pragma once
// The station window's own message boxes. A caller names what its box is for; the caption,
// icon and buttons of each purpose are decided here alone.
#include <QString>
#include <string>

class QWidget;

namespace station_ui {

enum class StationBox {
    Notice,             // a refusal or a notice: no caption
    MissingMac,         // the chosen board has no MAC address: "Info"
    Busy,               // refused while an upgrade runs: "Question", answered OK
    Confirm,            // Yes/No before a run over every board (or stopping an upgrade): "Question"
    ConfirmUpgradeAll,  // Yes/No before upgrading every listed device: "Query"
};

// Shows the box over `parent`; true when a question is answered Yes (a notice: true).
bool ShowBox(QWidget* parent, StationBox box, const QString& text);

// A refusal from the core, whose busy flag marks the refusal while an upgrade runs.
inline void ShowRefusal(QWidget* parent, const std::string& text, bool busy) {
    ShowBox(parent, busy ? StationBox::Busy : StationBox::Notice, QString::fromStdString(text));
}

}  // namespace station_ui
