#pragma once
// The monitor panel (`CDlgMonitor`) of the service modes: the language checkbox and the MAC of
// the last clicked row; its monitor switch, interval and address filter fields stay hidden
// (the search still reads the filter from them).
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "station/core/station_settings.h"

namespace station_ui {

class CDlgMonitor : public QWidget {
    Q_OBJECT
public:
    CDlgMonitor(const station::StationSettings& settings, QWidget* parent = nullptr);

    QCheckBox* languageBox() const { return language_; }
    QLineEdit* macField() const { return mac_; }
    // The monitor switch and its interval field: the field is editable exactly while the
    // switch is off.
    QCheckBox* monitorBox() const { return monitor_; }
    QLineEdit* intervalField() const { return interval_; }
    QLineEdit* netmaskField() const { return netmask_; }
    QLineEdit* ipBeginField() const { return ipBegin_; }
    QLineEdit* ipEndField() const { return ipEnd_; }

private:
    QCheckBox* language_;
    QCheckBox* monitor_;
    QLineEdit* mac_;
    QLineEdit* interval_;
    QLineEdit* netmask_;
    QLineEdit* ipBegin_;
    QLineEdit* ipEnd_;
};

}  // namespace station_ui
