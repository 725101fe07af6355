#pragma once
// Scoutrel's About box: the program icon, "Scoutrel a.b.c.d" from the version the build
// states, the ownership line and the maker's web address, which opens in the desktop's
// default browser.
#include <QDialog>
#include <QString>

#include "common/language.h"

namespace station_ui {

QString ScoutrelVersionText();

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(common::Lang lang, QWidget* parent = nullptr);
};

}  // namespace station_ui
