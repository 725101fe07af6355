/*
 * Maps the [MAIL] keys of an INI profile to AlertMailSettings and back, and sends one alert
 * through a CSmtp configured from those settings. The password is never read or written here, so
 * the caller must fill it in before DeliverAlertMail.
 */
#include "farm/ops/alert_mail_settings.h"

#include "farm/ops/csmtp.h"

namespace farm_ops {

namespace {
constexpr std::size_t kTextChars = 1024;
}  // namespace

AlertMailSettings ReadAlertMailSettings(const common::IniProfile& profile) {
    AlertMailSettings s;
    // Each text value is read with a limit of kTextChars characters.
    s.host = profile.GetString(kSectionMail, "HOST", "", kTextChars);
    s.login = profile.GetString(kSectionMail, "LOGIN", "", kTextChars);
    s.senderName = profile.GetString(kSectionMail, "SENDERNAME", "", kTextChars);
    s.senderAddress = profile.GetString(kSectionMail, "SENDER", "", kTextChars);
    s.replyTo = profile.GetString(kSectionMail, "REPLYTO", "", kTextChars);
    s.xMailer = profile.GetString(kSectionMail, "XMAILER", "", kTextChars);
    const long long port = profile.GetInt(kSectionMail, "PORT", kAlertMailPort);
    // Out-of-range values fall back to the default rather than being clamped, e.g. PORT=0 or
    // PORT=70000 gives 25.
    s.port = port >= 1 && port <= 65535 ? static_cast<uint16_t>(port) : kAlertMailPort;
    s.caFile = profile.GetString(kSectionMail, "CAFILE", "", kTextChars);
    const long long deadline = profile.GetInt(kSectionMail, "DEADLINE", kAlertMailDeadlineSeconds);
    // Likewise DEADLINE=0 or DEADLINE=4000 gives 180.
    s.deadlineSeconds =
        deadline >= 1 && deadline <= kAlertMailDeadlineMax ? static_cast<int>(deadline) : kAlertMailDeadlineSeconds;
    return s;
}

bool WriteAlertMailSettings(common::IniProfile& profile, const AlertMailSettings& s) {
    bool ok = profile.WriteString(kSectionMail, "HOST", s.host);
    // The write comes before "&& ok", so every key is attempted even after one fails, and the
    // result is false if any failed. PORT, CAFILE and DEADLINE are not written, so the hidden keys
    // keep what the file holds.
    ok = profile.WriteString(kSectionMail, "LOGIN", s.login) && ok;
    ok = profile.WriteString(kSectionMail, "SENDERNAME", s.senderName) && ok;
    ok = profile.WriteString(kSectionMail, "SENDER", s.senderAddress) && ok;
    ok = profile.WriteString(kSectionMail, "REPLYTO", s.replyTo) && ok;
    ok = profile.WriteString(kSectionMail, "XMAILER", s.xMailer) && ok;
    return ok;
}

void DeliverAlertMail(const AlertMailSettings& settings, const std::string& subject,
                      const std::vector<std::string>& recipients, const std::vector<std::string>& body,
                      std::optional<std::chrono::milliseconds> waitLimit) {
    CSmtp smtp;
    // Authentication is requested, but the session only logs in when the server's EHLO reply names
    // AUTH.
    smtp.SetSMTPServer(settings.host, settings.port, true);
    smtp.SetSecurityType(SecurityMode::StartTls);
    smtp.SetCaFile(settings.caFile);
    smtp.SetWaitLimit(waitLimit);
    smtp.SetDeadline(std::chrono::seconds(settings.deadlineSeconds));
    smtp.SetLogin(settings.login);
    smtp.SetPassword(settings.password);
    smtp.SetSenderName(settings.senderName);
    smtp.SetSenderMail(settings.senderAddress);
    smtp.SetReplyTo(settings.replyTo);
    smtp.SetXMailer(settings.xMailer);
    smtp.SetXPriority(kAlertMailPriority);
    smtp.SetCharSet(kAlertMailCharset);
    smtp.SetSubject(subject);
    for (const auto& r : recipients) smtp.AddToAddress(r);
    for (const auto& line : body) smtp.AddMsgLine(line);
    // DeliverMessage connects, sends the mail and leaves the session open; the CSmtp destructor
    // then sends QUIT and closes it, swallowing any failure of that step.
    smtp.DeliverMessage();
}

}  // namespace farm_ops
