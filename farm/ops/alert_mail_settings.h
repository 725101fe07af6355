#pragma once
// The alert mail's account: server, login, sender, reply-to and X-Mailer in the [MAIL] section
// of config.ini; the password elsewhere (mail_secret.h). The report mail itself is fixed:
// STARTTLS after the first EHLO, authentication on, priority 3, character set "gbk".
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/ini_profile.h"

namespace farm_ops {

inline constexpr const char* kSectionMail = "MAIL";
inline constexpr uint16_t kAlertMailPort = 25;
inline constexpr const char* kAlertMailCharset = "gbk";
inline constexpr int kAlertMailPriority = 3;
inline constexpr int kAlertMailDeadlineSeconds = 180;
inline constexpr int kAlertMailDeadlineMax = 3600;

struct AlertMailSettings {
    std::string host;           // HOST
    std::string login;          // LOGIN
    std::string password;       // never stored with the others
    std::string senderName;     // SENDERNAME
    std::string senderAddress;  // SENDER
    std::string replyTo;        // REPLYTO
    std::string xMailer;        // XMAILER
    // Hidden keys: the server's port (25) and a PEM file of trusted authorities (empty = the
    // system's), for a server with its own authority and for tests.
    uint16_t port = kAlertMailPort;  // PORT
    std::string caFile;              // CAFILE
    // Hidden key: one mail's overall time limit in seconds, from the connection to the
    // server's answer, so that a server that trickles cannot hold the inspection for hours.
    int deadlineSeconds = kAlertMailDeadlineSeconds;  // DEADLINE, 1..3600
};

// Everything but the password.
AlertMailSettings ReadAlertMailSettings(const common::IniProfile& profile);
bool WriteAlertMailSettings(common::IniProfile& profile, const AlertMailSettings& settings);

// Sends one alert mail the fixed way with these settings; raises ECSmtp on any failure, a
// header field that cannot go into a mail before any connection is made. waitLimit bounds
// each wait of the conversation (nothing = the sender's own time-outs); the whole mail is
// bounded by the settings' deadline.
void DeliverAlertMail(const AlertMailSettings& settings, const std::string& subject,
                      const std::vector<std::string>& recipients, const std::vector<std::string>& body,
                      std::optional<std::chrono::milliseconds> waitLimit = std::nullopt);

}  // namespace farm_ops
