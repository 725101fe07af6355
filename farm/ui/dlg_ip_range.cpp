/*
 * Range dialog holding one range text and its note. The constructor shows a default range and
 * note. SetRange and SetNote replace both the held strings and the edits, and accept copies
 * whatever the edits hold back into them without any check. Range() and Note() therefore return
 * the defaults or the set values until the dialog is accepted; a rejection leaves them as they
 * were.
 */
#include "farm/ui/dlg_ip_range.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace farm_ui {

namespace {
constexpr common::BiText kCaption{"IP地址范围及备注", "IP Range & Notes"};
constexpr common::BiText kRangeLabel{"范围", "RANGE"};
constexpr common::BiText kNoteLabel{"备注", "NOTE"};
constexpr common::BiText kStart{"开始", "START"};
constexpr common::BiText kQuit{"退出", "QUIT"};
constexpr common::BiText kDefaultNote{"网段", "VLAN"};
constexpr const char* kDefaultRange = "192.168.0.1-254";

QString Tr(common::BiText t, common::Lang lang) { return QString::fromUtf8(t.in(lang)); }
}  // namespace

CDlgIPRange::CDlgIPRange(common::Lang lang, QWidget* parent) : QDialog(parent) {
    setWindowTitle(Tr(kCaption, lang));
    rangeEdit_ = new QLineEdit(this);
    rangeEdit_->setObjectName(QStringLiteral("rangeEdit"));
    noteEdit_ = new QLineEdit(this);
    noteEdit_->setObjectName(QStringLiteral("noteEdit"));
    rangeEdit_->setMinimumWidth(200);

    auto* form = new QFormLayout;
    form->addRow(Tr(kRangeLabel, lang), rangeEdit_);
    form->addRow(Tr(kNoteLabel, lang), noteEdit_);

    auto* buttons = new QDialogButtonBox(this);
    // AcceptRole makes this button emit accepted, which reaches the overriding accept through the
    // virtual QDialog::accept.
    QPushButton* ok = buttons->addButton(Tr(kStart, lang), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    buttons->addButton(Tr(kQuit, lang), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("cancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // The note names the third octet of the default range.
    SetRange(QString::fromLatin1(kDefaultRange));
    SetNote(Tr(kDefaultNote, lang) + QStringLiteral("0"));
}

void CDlgIPRange::SetRange(const QString& range) {
    range_ = range;
    rangeEdit_->setText(range);
}

void CDlgIPRange::SetNote(const QString& note) {
    note_ = note;
    noteEdit_->setText(note);
}

void CDlgIPRange::accept() {
    // The edits are read only here, so text typed and then cancelled never reaches Range() or
    // Note().
    range_ = rangeEdit_->text();
    note_ = noteEdit_->text();
    QDialog::accept();
}

}  // namespace farm_ui
