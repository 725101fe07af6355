/*
 * Builds the address dialog from one list row. It has four validated address fields, a read-only
 * MAC field and Static/DHCP buttons that enable or disable the address fields. Its "修改" button
 * runs the setting through AddressSettingRefusal before closing. setting() gathers the fields into
 * one AddressSetting, which the caller sends after the dialog is accepted.
 */
#include "station/ui/dlg_dev_set.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "station/ui/station_boxes.h"

namespace station_ui {

namespace {

// A four-octet address field: only digits and dots, at most a dotted quad.
QLineEdit* AddressField(const char* name, const std::string& text, QWidget* parent) {
    auto* f = new QLineEdit(QString::fromStdString(text), parent);
    f->setObjectName(QString::fromLatin1(name));
    // Partial input is allowed so the operator can type freely. "192.168." passes, "1.2.3.4.5" and
    // "1234" are refused, and an empty field is allowed.
    static const QRegularExpression kQuad(QStringLiteral(R"(^(\d{1,3}(\.\d{0,3}){0,3})?$)"));
    // The validator is parented to its field, so it lives and dies with that field.
    f->setValidator(new QRegularExpressionValidator(kQuad, f));
    return f;
}

}  // namespace

CDlgDevSet::CDlgDevSet(const station::ListRow& row, common::Lang lang, QWidget* parent) : QDialog(parent), lang_(lang) {
    setObjectName(QStringLiteral("CDlgDevSet"));
    setWindowTitle(QStringLiteral("Modify Setting"));
    ip_ = AddressField("ipField", row[station::kColIp], this);
    mask_ = AddressField("maskField", row[station::kColMask], this);
    gateway_ = AddressField("gatewayField", row[station::kColGateway], this);
    // DNS is not taken from the row; it always starts at the station's default.
    dns_ = AddressField("dnsField", station::kDefaultDns, this);
    mac_ = new QLineEdit(QString::fromStdString(row[station::kColMac]), this);
    mac_->setObjectName(QStringLiteral("macField"));
    mac_->setReadOnly(true);
    user_ = new QLineEdit(this);
    user_->setObjectName(QStringLiteral("userField"));
    user_->setMaxLength(static_cast<int>(station::kMaxTerminalText));
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("passwordField"));
    password_->setMaxLength(static_cast<int>(station::kMaxTerminalText));
    password_->setEchoMode(QLineEdit::Password);
    static_ = new QRadioButton(QStringLiteral("Static"), this);
    static_->setObjectName(QStringLiteral("staticButton"));
    dhcp_ = new QRadioButton(QStringLiteral("DHCP"), this);
    dhcp_->setObjectName(QStringLiteral("dhcpButton"));
    // Starting on Static makes the address fields editable from the first show.
    static_->setChecked(true);
    auto* permanent = new QCheckBox(QStringLiteral("永久"), this);
    permanent->setObjectName(QStringLiteral("permanentBox"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("IP地址"), ip_);
    form->addRow(QStringLiteral("子网掩码"), mask_);
    form->addRow(QStringLiteral("默认网关"), gateway_);
    form->addRow(QStringLiteral("MAC地址"), mac_);
    form->addRow(QStringLiteral("DNS"), dns_);
    form->addRow(QStringLiteral("用户名"), user_);
    form->addRow(QStringLiteral("密码"), password_);
    // The terminal account and the permanence flag are not offered: the request carries
    // neither a password nor the flag.
    for (QWidget* w : {static_cast<QWidget*>(user_), static_cast<QWidget*>(password_)}) {
        w->hide();
        if (QWidget* label = form->labelForField(w)) label->hide();
    }
    permanent->hide();

    auto* modes = new QHBoxLayout;
    modes->addWidget(static_);
    modes->addWidget(dhcp_);
    modes->addWidget(permanent);
    modes->addStretch(1);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("修改"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("okButton"));
    QPushButton* cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // Only dotted addresses leave the station; the dialog stays open for a correction.
        if (auto refusal = station::AddressSettingRefusal(setting(), lang_)) {
            ShowBox(this, StationBox::Notice, QString::fromStdString(*refusal));
            return;
        }
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(modes);
    layout->addWidget(buttons);

    // The two radio buttons share a parent, so they exclude each other. Checking DHCP unchecks
    // Static, which fires toggled, so this one connection covers both directions.
    connect(static_, &QRadioButton::toggled, this, &CDlgDevSet::FollowMode);
    // Applies the initial state once, because the check made before connecting fired no signal
    // here.
    FollowMode();
}

void CDlgDevSet::FollowMode() {
    const bool fixed = static_->isChecked();
    // Disabled fields keep their text, and setting() still reads them in DHCP mode.
    for (QLineEdit* f : {ip_, mask_, gateway_, dns_}) f->setEnabled(fixed);
}

station::AddressSetting CDlgDevSet::setting() const {
    station::AddressSetting s;
    // Only the DHCP button's state is read, not the permanence box. The user name comes from a
    // hidden field that the dialog leaves empty.
    s.dhcp = dhcp_->isChecked();
    s.ip = ip_->text().toStdString();
    s.mask = mask_->text().toStdString();
    s.gateway = gateway_->text().toStdString();
    s.mac = mac_->text().toStdString();
    s.userName = user_->text().toStdString();
    s.dns = dns_->text().toStdString();
    return s;
}

}  // namespace station_ui
