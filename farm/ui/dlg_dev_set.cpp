/*
 * Builds and runs the static IP dialog for one miner. The constructor lays out four address
 * fields, a read-only MAC field and two hidden radios. SetValues fills the fields from a proposal,
 * and accept parses every field back into the held values before closing. OpenStaticIpDialog ties
 * the dialog to the device table: it proposes values from the first selected row's IP and MAC
 * cells and, once accepted, sends them to that row's listed IP. values_ is the shared state, and
 * Values() returns whatever the last SetValues or successful accept left in it.
 */
#include "farm/ui/dlg_dev_set.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "common/ipv4.h"
#include "common_ui/plain_message.h"
#include "farm/core/device_table.h"
#include "farm/ui/device_list_view.h"
#include "farm/ui/dlg_operation.h"

namespace farm_ui {

namespace {
QString Qs(const std::string& s) { return QString::fromStdString(s); }

// %1 receives the field's text as typed, so the warning quotes the rejected input.
constexpr common::BiText kNotAnAddress{"%1 不是有效的IP地址", "%1 is not a valid IP address"};
}  // namespace

CDlgDevSet::CDlgDevSet(common::Lang lang, QWidget* parent) : QDialog(parent), lang_(lang) {
    setObjectName(QStringLiteral("CDlgDevSet"));
    setWindowTitle(QString::fromUtf8(farm_ops::kDevSetCaption));

    // The order is address, mask, gateway, DNS, and SetValues and accept index fields_ the same
    // way; only the form below places the MAC row between gateway and DNS.
    fields_[0] = AddressField("addressEdit");
    fields_[1] = AddressField("maskEdit");
    fields_[2] = AddressField("gatewayEdit");
    fields_[3] = AddressField("dnsEdit");
    mac_ = new QLineEdit(this);
    mac_->setObjectName(QStringLiteral("macEdit"));
    mac_->setReadOnly(true);  // shown to tell the miner apart; nothing sends it

    staticRadio_ = new QRadioButton(QString::fromUtf8(farm_ops::kDevSetRadios[0]), this);
    staticRadio_->setObjectName(QStringLiteral("staticRadio"));
    dhcpRadio_ = new QRadioButton(QString::fromUtf8(farm_ops::kDevSetRadios[1]), this);
    dhcpRadio_->setObjectName(QStringLiteral("dhcpRadio"));
    // Static is checked and both radios are hidden, so the operator has no way to pick DHCP here.
    staticRadio_->setChecked(true);
    staticRadio_->hide();
    dhcpRadio_->hide();

    auto* form = new QFormLayout;
    form->addRow(QString::fromUtf8(farm_ops::kDevSetLabels[0]), fields_[0]);
    form->addRow(QString::fromUtf8(farm_ops::kDevSetLabels[1]), fields_[1]);
    form->addRow(QString::fromUtf8(farm_ops::kDevSetLabels[2]), fields_[2]);
    form->addRow(QString::fromUtf8(farm_ops::kDevSetLabels[3]), mac_);
    form->addRow(QString::fromUtf8(farm_ops::kDevSetLabels[4]), fields_[3]);

    applyButton_ = new QPushButton(QString::fromUtf8(farm_ops::kDevSetApply), this);
    applyButton_->setObjectName(QStringLiteral("applyButton"));
    // As the default button it is pressed by Enter in a field, which also goes through the
    // validating accept.
    applyButton_->setDefault(true);
    cancelButton_ = new QPushButton(QString::fromUtf8(farm_ops::kDevSetCancel), this);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    // This connects to the override, which may return without closing the dialog.
    connect(applyButton_, &QPushButton::clicked, this, &CDlgDevSet::accept);
    connect(cancelButton_, &QPushButton::clicked, this, &CDlgDevSet::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(applyButton_);
    buttons->addWidget(cancelButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    // The DNS server is the dialog's own proposal.
    values_.dns = farm_ops::kProposedDns;
    // This runs before any SetValues; a later SetValues replaces both the held DNS and this text.
    fields_[3]->setText(Qs(common::Ipv4Text(values_.dns)));
}

// The field is parented to the dialog and its validator to the field, so Qt deletes both along
// with the dialog.
QLineEdit* CDlgDevSet::AddressField(const char* name) {
    auto* field = new QLineEdit(this);
    field->setObjectName(QString::fromLatin1(name));
    // Digits and dots only, as in an address control; the whole address is checked on "修改".
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]{0,15}")), field));
    field->setMinimumWidth(160);
    return field;
}

void CDlgDevSet::SetValues(const farm_ops::StaticIpValues& values) {
    values_ = values;
    // This uses the same order as fields_, so index i pairs each value with its field.
    const uint32_t addresses[] = {values.address, values.mask, values.gateway, values.dns};
    for (std::size_t i = 0; i < fields_.size(); ++i) fields_[i]->setText(Qs(common::Ipv4Text(addresses[i])));
    mac_->setText(Qs(values.mac));
}

void CDlgDevSet::accept() {
    // Values are parsed into a local array first, so a rejected field leaves values_ wholly
    // unchanged rather than half-updated.
    std::array<uint32_t, 4> read{};
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const QString text = fields_[i]->text();
        const auto value = farm_ops::ParseAddressValue(text.toStdString());
        // On the first field that fails to parse, the code warns, focuses that field and returns
        // without QDialog::accept, so exec keeps the dialog open.
        if (!value) {
            common_ui::PlainMessage(this, QMessageBox::Warning, QString::fromUtf8(kProgramCaption),
                                    QString::fromUtf8(kNotAnAddress.in(lang_)).arg(text));
            fields_[i]->setFocus();
            return;
        }
        read[i] = *value;
    }
    values_.address = read[0];
    values_.mask = read[1];
    values_.gateway = read[2];
    values_.dns = read[3];
    QDialog::accept();
}

std::optional<int> OpenStaticIpDialog(const DialogEnv& env) {
    const common::Lang lang = env.lang();
    // Only the first selected row is used, even when several are selected.
    const auto row = farm_ops::FirstSelectedRow(env.selected);
    if (!row) {
        QMessageBox::information(env.parent, QString::fromUtf8(kProgramCaption),
                                 QString::fromUtf8(farm_ops::kSelectOneDevice.in(lang)));
        return std::nullopt;
    }
    farm::DeviceTable& table = env.session.table();
    // The request goes to the address as listed, whatever address the operator gives it.
    const std::string listedIp = table.Cell(*row, farm::kColIp);
    CDlgDevSet dialog(lang, env.parent);
    // The proposal is derived from the row's listed IP and MAC cells.
    dialog.SetValues(farm_ops::ProposeStaticIp(listedIp, table.Cell(*row, farm::kColMac)));
    // A cancelled dialog sends nothing and returns no row.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;

    // The values go to listedIp, not to the address typed in the dialog, and the prompter comes
    // from the session.
    farm_ops::SetStaticIp(env.With(env.session.prompter()), listedIp, dialog.Values());
    return row;
}

}  // namespace farm_ui
