#pragma once
// The mail sender's failures: one numeric code per failure, a fixed English text per code.
// The sender is the one part of the program that raises its errors (ECSmtp); its caller
// catches them and logs the text.
#include <stdexcept>
#include <string>
#include <string_view>

namespace farm_ops {

enum SmtpError : int {
    kSmtpOk = 0,
    kSmtpWsaStartup = 100,
    kSmtpWsaVersion = 101,
    kSmtpSendFailed = 102,
    kSmtpRecvFailed = 103,
    kSmtpConnectFailed = 104,
    kSmtpUnknownHost = 105,
    kSmtpInvalidSocket = 106,
    kSmtpHostnameFailed = 107,
    kSmtpIoctlFailed = 108,
    kSmtpSelectError = 109,
    kSmtpBadIpv4 = 110,
    kSmtpUndefMsgHeader = 200,
    kSmtpUndefMailFrom = 201,
    kSmtpUndefSubject = 202,
    kSmtpUndefRecipients = 203,
    kSmtpUndefLogin = 204,
    kSmtpUndefPassword = 205,
    kSmtpBadLoginPassword = 206,
    kSmtpBadDigestResponse = 207,
    kSmtpBadServerName = 208,
    kSmtpUndefRecipientMail = 209,
    kSmtpCommandMailFrom = 300,
    kSmtpCommandEhlo = 301,
    kSmtpCommandAuthPlain = 302,
    kSmtpCommandAuthLogin = 303,
    kSmtpCommandAuthCramMd5 = 304,
    kSmtpCommandAuthDigestMd5 = 305,
    kSmtpCommandDigestMd5 = 306,
    kSmtpCommandData = 307,
    kSmtpCommandQuit = 308,
    kSmtpCommandRcptTo = 309,
    kSmtpMsgBody = 310,
    kSmtpConnectionClosed = 400,
    kSmtpServerNotReady = 401,
    kSmtpServerNotResponding = 402,
    kSmtpSelectTimeout = 403,
    kSmtpFileNotExist = 404,
    kSmtpMsgTooBig = 405,
    kSmtpBadLoginPass = 406,
    kSmtpUndefXyzResponse = 407,
    kSmtpLackOfMemory = 408,
    kSmtpTimeError = 409,
    kSmtpRecvBufEmpty = 410,
    kSmtpSendBufEmpty = 411,
    kSmtpOutOfMsgRange = 412,
    kSmtpCommandStartTls = 413,
    kSmtpSslProblem = 414,
    kSmtpCommandDataBlock = 415,
    kSmtpStartTlsNotSupported = 416,
    kSmtpLoginNotSupported = 417,
};

// The code's text; "Undefined error id" for a code without one (403 included).
const char* ErrorTextOf(int code);

// The fixed text names the kind of failure; the reason, when there is one, says what happened
// (the field that was refused, the server's own reply, why a certificate was not trusted), so
// that an operator can act on it. The reason holds no control character: it may quote a
// server, and it goes to log panes and terminals.
class ECSmtp : public std::runtime_error {
public:
    explicit ECSmtp(int code, std::string reason = {});
    int code() const { return code_; }
    std::string text() const { return ErrorTextOf(code_); }
    const std::string& reason() const { return reason_; }
    // "text: reason", or the text alone.
    std::string Describe() const;

private:
    int code_;
    std::string reason_;
};

// A text from outside (a server's reply) fit for a reason: control characters and bytes
// that are not UTF-8 escaped, cut to `maxChars` with "..." after it.
std::string QuotedForReason(std::string_view text, std::size_t maxChars = 200);

}  // namespace farm_ops
