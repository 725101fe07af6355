/*
 * Edits the alert mail account. The constructor reads the current AlertMailSettings from the
 * profile into the edits, leaving the password edit empty and only hinting whether the SecretStore
 * already holds one. accept reads the settings again, overwrites the fields shown here and writes
 * them to the profile. It then writes the password to the store only when one was typed. A failure
 * in either write shows a warning and keeps the dialog open.
 */
#include "farm/ui/dlg_mail_settings.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

#include "farm/ops/alert_mail_settings.h"

namespace farm_ui {

namespace {

using common::BiText;

constexpr BiText kCaption{"报警邮件设置", "Alert Mail Settings"};
constexpr BiText kHost{"邮件服务器", "Mail server"};
constexpr BiText kLogin{"登录账号", "Login"};
constexpr BiText kPassword{"登录密码", "Password"};
constexpr BiText kSenderName{"发件人名称", "Sender name"};
constexpr BiText kSender{"发件人地址", "Sender address"};
constexpr BiText kReplyTo{"回复地址", "Reply-to address"};
constexpr BiText kXMailer{"X-Mailer", "X-Mailer"};
constexpr BiText kStored{"（已保存，留空则不变）", "(stored; leave empty to keep it)"};
constexpr BiText kNoneStored{"（未保存）", "(none stored)"};
constexpr BiText kWriteFailed{"保存失败：%1", "Could not save: %1"};

}  // namespace

CDlgMailSettings::CDlgMailSettings(common::IniProfile& profile, farm_ops::SecretStore& secret, common::Lang lang,
                                   QWidget* parent)
    : QDialog(parent), profile_(profile), secret_(secret), lang_(lang) {
    setObjectName(QStringLiteral("CDlgMailSettings"));
    setWindowTitle(QString::fromUtf8(kCaption.in(lang_)));
    const farm_ops::AlertMailSettings s = farm_ops::ReadAlertMailSettings(profile_);

    auto* form = new QFormLayout;
    auto add = [&](BiText label, QLineEdit* edit) { form->addRow(QString::fromUtf8(label.in(lang_)), edit); };
    host_ = Field("hostEdit", QString::fromStdString(s.host));
    login_ = Field("loginEdit", QString::fromStdString(s.login));
    password_ = Field("passwordEdit", QString());
    password_->setEchoMode(QLineEdit::Password);
    // Only the presence of a password is checked; the stored password itself is never put into the
    // edit.
    const bool stored = secret_.Read().has_value();
    password_->setPlaceholderText(QString::fromUtf8((stored ? kStored : kNoneStored).in(lang_)));
    senderName_ = Field("senderNameEdit", QString::fromStdString(s.senderName));
    sender_ = Field("senderEdit", QString::fromStdString(s.senderAddress));
    replyTo_ = Field("replyToEdit", QString::fromStdString(s.replyTo));
    xMailer_ = Field("xMailerEdit", QString::fromStdString(s.xMailer));
    add(kHost, host_);
    add(kLogin, login_);
    add(kPassword, password_);
    add(kSenderName, senderName_);
    add(kSender, sender_);
    add(kReplyTo, replyTo_);
    add(kXMailer, xMailer_);
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("noteLabel"));
    note_->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CDlgMailSettings::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CDlgMailSettings::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(note_);
    layout->addWidget(buttons);
    setMinimumWidth(420);
}

QLineEdit* CDlgMailSettings::Field(const char* name, const QString& text) {
    auto* edit = new QLineEdit(text, this);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

void CDlgMailSettings::accept() {
    // Starting from a fresh read leaves any setting this dialog has no field for as it is in the
    // profile.
    farm_ops::AlertMailSettings s = farm_ops::ReadAlertMailSettings(profile_);
    // Host, sender and reply-to addresses are trimmed, while login, sender name and X-Mailer are
    // kept as typed.
    s.host = host_->text().trimmed().toStdString();
    s.login = login_->text().toStdString();
    s.senderName = senderName_->text().toStdString();
    s.senderAddress = sender_->text().trimmed().toStdString();
    s.replyTo = replyTo_->text().trimmed().toStdString();
    s.xMailer = xMailer_->text().toStdString();
    std::string why;
    bool ok = farm_ops::WriteAlertMailSettings(profile_, s);
    // After a profile failure, why holds the profile path for the warning.
    if (!ok) why = profile_.path();
    // An empty edit skips the store and keeps the stored password; Write may fill why even when it
    // succeeds, and that text is shown below.
    if (ok && !password_->text().isEmpty()) ok = secret_.Write(password_->text().toStdString(), &why);
    if (!ok) {
        QMessageBox::warning(this, windowTitle(),
                             QString::fromUtf8(kWriteFailed.in(lang_)).arg(QString::fromStdString(why)));
        return;
    }
    // Where no keyring answers, the operator learns where the password went instead.
    if (!why.empty()) QMessageBox::information(this, windowTitle(), QString::fromStdString(why));
    // The edit is cleared so the typed password does not stay in the widget after the dialog
    // closes.
    password_->clear();
    QDialog::accept();
}

}  // namespace farm_ui
