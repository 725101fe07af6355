#pragma once
// The alert mail's account: server, login, password, sender, reply-to and X-Mailer. The
// password goes to a SecretStore (the desktop keyring), never to config.ini; the field starts
// empty and a stored password is kept unless the operator types a new one.
#include <QDialog>
#include <string>

#include "common/ini_profile.h"
#include "common/language.h"
#include "farm/ops/mail_secret.h"

class QLabel;
class QLineEdit;

namespace farm_ui {

class CDlgMailSettings : public QDialog {
    Q_OBJECT
public:
    CDlgMailSettings(common::IniProfile& profile, farm_ops::SecretStore& secret, common::Lang lang,
                     QWidget* parent = nullptr);

    // OK: the settings are written; a failure is shown and the dialog stays.
    void accept() override;

private:
    QLineEdit* Field(const char* name, const QString& text);

    common::IniProfile& profile_;
    farm_ops::SecretStore& secret_;
    common::Lang lang_;
    QLineEdit* host_ = nullptr;
    QLineEdit* login_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* senderName_ = nullptr;
    QLineEdit* sender_ = nullptr;
    QLineEdit* replyTo_ = nullptr;
    QLineEdit* xMailer_ = nullptr;
    QLabel* note_ = nullptr;
};

}  // namespace farm_ui
