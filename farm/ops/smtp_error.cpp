/*
 * Maps the mail sender's numeric failure codes to fixed English texts and wraps them in ECSmtp.
 * ECSmtp's what() joins that text with an optional reason. QuotedForReason turns a server's reply
 * into such a reason by escaping it through common::TerminalText and shortening it.
 */
#include "farm/ops/smtp_error.h"

#include "common/safe_text.h"

namespace farm_ops {

namespace {

struct ErrorText {
    int code;
    const char* text;
};

// Searched linearly, and the first match wins. kSmtpOk maps to an empty text. kSmtpSelectError and
// kSmtpSelectTimeout have no entry, so they get ErrorTextOf's default.
constexpr ErrorText kErrorTexts[] = {
    {kSmtpOk, ""},
    {kSmtpWsaStartup, "Unable to initialise winsock2"},
    {kSmtpWsaVersion, "Wrong version of the winsock2"},
    {kSmtpSendFailed, "Function send() failed"},
    {kSmtpRecvFailed, "Function recv() failed"},
    {kSmtpConnectFailed, "Function connect failed"},
    {kSmtpUnknownHost, "Unable to determine remote server"},
    {kSmtpInvalidSocket, "Invalid winsock2 socket"},
    {kSmtpHostnameFailed, "Function hostname() failed"},
    {kSmtpIoctlFailed, "Function ioctlsocket() failed"},
    {kSmtpBadIpv4, "Improper IPv4 address"},
    {kSmtpUndefMsgHeader, "Undefined message header"},
    {kSmtpUndefMailFrom, "Undefined mail sender"},
    {kSmtpUndefSubject, "Undefined message subject"},
    {kSmtpUndefRecipients, "Undefined at least one reciepent"},
    {kSmtpUndefLogin, "Undefined user login"},
    {kSmtpUndefPassword, "Undefined user password"},
    {kSmtpBadLoginPassword, "Invalid user login or password"},
    {kSmtpBadDigestResponse, "Server returned a bad digest MD5 response"},
    {kSmtpBadServerName, "Unable to determine server name for digest MD5 response"},
    {kSmtpUndefRecipientMail, "Undefined recipent mail"},
    {kSmtpCommandMailFrom, "Server returned error after sending MAIL FROM"},
    {kSmtpCommandEhlo, "Server returned error after sending EHLO"},
    {kSmtpCommandAuthPlain, "Server returned error after sending AUTH PLAIN"},
    {kSmtpCommandAuthLogin, "Server returned error after sending AUTH LOGIN"},
    {kSmtpCommandAuthCramMd5, "Server returned error after sending AUTH CRAM-MD5"},
    {kSmtpCommandAuthDigestMd5, "Server returned error after sending AUTH DIGEST-MD5"},
    {kSmtpCommandDigestMd5, "Server returned error after sending MD5 DIGEST"},
    {kSmtpCommandData, "Server returned error after sending DATA"},
    {kSmtpCommandQuit, "Server returned error after sending QUIT"},
    {kSmtpCommandRcptTo, "Server returned error after sending RCPT TO"},
    {kSmtpMsgBody, "Error in message body"},
    {kSmtpConnectionClosed, "Server has closed the connection"},
    {kSmtpServerNotReady, "Server is not ready"},
    {kSmtpServerNotResponding, "Server not responding"},
    {kSmtpFileNotExist, "Attachment file does not exist"},
    {kSmtpMsgTooBig, "Message is too big"},
    {kSmtpBadLoginPass, "Bad login or password"},
    {kSmtpUndefXyzResponse, "Undefined xyz SMTP response"},
    {kSmtpLackOfMemory, "Lack of memory"},
    {kSmtpTimeError, "time() error"},
    {kSmtpRecvBufEmpty, "RecvBuf is empty"},
    {kSmtpSendBufEmpty, "SendBuf is empty"},
    {kSmtpOutOfMsgRange, "Specified line number is out of message size"},
    {kSmtpCommandStartTls, "Server returned error after sending STARTTLS"},
    {kSmtpSslProblem, "SSL problem"},
    {kSmtpCommandDataBlock, "Failed to send data block"},
    {kSmtpStartTlsNotSupported, "The STARTTLS command is not supported by the server"},
    {kSmtpLoginNotSupported, "AUTH LOGIN is not supported by the server"},
};

}  // namespace

const char* ErrorTextOf(int code) {
    for (const auto& e : kErrorTexts) {
        if (e.code == code) return e.text;
    }
    return "Undefined error id";
}

// The message is fixed at construction. Code 206 alone gives "Invalid user login or password".
// With reason "535 denied" it gives that text, ": " and the reason. reason() returns the reason
// alone.
ECSmtp::ECSmtp(int code, std::string reason)
    : std::runtime_error(reason.empty() ? std::string(ErrorTextOf(code))
                                        : std::string(ErrorTextOf(code)) + ": " + reason),
      code_(code),
      reason_(std::move(reason)) {}

// The same text as what(), so a catch of std::runtime_error logs the same thing.
std::string ECSmtp::Describe() const { return what(); }

// maxChars counts bytes, and the cut comes before escaping. A multi-byte character can therefore
// be split, and the result can be longer than maxChars. "..." is added only when something was
// cut.
std::string QuotedForReason(std::string_view text, std::size_t maxChars) {
    std::string cut(text.substr(0, maxChars));
    std::string out = common::TerminalText(cut);
    if (text.size() > maxChars) out += "...";
    return out;
}

}  // namespace farm_ops
