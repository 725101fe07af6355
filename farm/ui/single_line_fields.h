#pragma once
// Every text field of the program holds one line: what the fields hold is stored in
// config.ini and sent in single-line requests, and a pasted line break would end up there.
// Installed once on the application, it removes CR, LF and NUL from each field's text as the
// operator types or pastes (a pasted multi-line URL becomes one line).
#include <QObject>

class QLineEdit;

namespace farm_ui {

class SingleLineFields : public QObject {
    Q_OBJECT
public:
    // Installs one filter on the application (once, whoever calls it); the filter is owned by
    // the application.
    static void Install();
    // For one field, e.g. of a dialog shown without the application filter.
    static void Keep(QLineEdit* edit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

}  // namespace farm_ui
