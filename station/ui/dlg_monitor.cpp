/*
 * Builds the monitor panel as a grid. The language box spans row 0 and the MAC field sits in row
 * 1. Five label-and-control pairs follow for the monitor switch, interval, netmask and address
 * range; they are filled from the saved settings but hidden. The accessors still reach the hidden
 * controls, so their values stay readable.
 */
#include "station/ui/dlg_monitor.h"

#include <QGridLayout>

namespace station_ui {

CDlgMonitor::CDlgMonitor(const station::StationSettings& settings, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("monitorPanel"));
    language_ = new QCheckBox(QStringLiteral("汉语"), this);
    language_->setObjectName(QStringLiteral("languageBox"));
    // Replaces the text given at construction, so the box shows "Chinese".
    language_->setText(QStringLiteral("Chinese"));
    monitor_ = new QCheckBox(QStringLiteral("监控设备"), this);
    monitor_->setObjectName(QStringLiteral("monitorBox"));
    mac_ = new QLineEdit(this);
    mac_->setObjectName(QStringLiteral("macField"));
    // Read-only and empty here; nothing in the panel itself writes to it.
    mac_->setReadOnly(true);
    auto field = [this](const char* name, int value) {
        auto* f = new QLineEdit(QString::number(value), this);
        f->setObjectName(QString::fromLatin1(name));
        return f;
    };
    // Each filter field starts as the decimal text of its stored setting.
    interval_ = field("intervalField", settings.interval);
    netmask_ = field("netmaskField", settings.netmask);
    ipBegin_ = field("ipBeginField", settings.ipBegin);
    ipEnd_ = field("ipEndField", settings.ipEnd);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(language_, 0, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("MAC地址"), this), 1, 0);
    grid->addWidget(mac_, 1, 1);
    int row = 2;
    for (auto [label, w] :
         {std::pair{"", static_cast<QWidget*>(monitor_)}, std::pair{"轮询间隔：", static_cast<QWidget*>(interval_)},
          std::pair{"网段：", static_cast<QWidget*>(netmask_)}, std::pair{"IP起始：", static_cast<QWidget*>(ipBegin_)},
          std::pair{"IP结束：", static_cast<QWidget*>(ipEnd_)}}) {
        auto* l = new QLabel(QString::fromUtf8(label), this);
        grid->addWidget(l, row, 0);
        grid->addWidget(w, row, 1);
        // The monitor's own controls are kept from the operator.
        l->hide();
        w->hide();
        ++row;
    }
    // The stretch row below the last pair keeps the two visible rows at the top when the panel
    // grows.
    grid->setRowStretch(row, 1);
}

}  // namespace station_ui
