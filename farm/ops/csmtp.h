#pragma once
// CSmtp: a self-contained SMTP client that sends one text mail, with optional attachments,
// over a plain connection, STARTTLS or TLS from the start, authenticating with LOGIN, PLAIN,
// CRAM-MD5 or DIGEST-MD5. Every failure raises ECSmtp (smtp_error.h) after the connection
// has been closed; its reason says what happened (the refused field, the server's reply, why
// a certificate was not trusted).
//
// Everything that can be checked without the server (header fields, sender, recipients,
// attachments, sizes) is checked before connecting. One mail has an overall time limit
// (SetDeadline) on top of the time-outs of each step, so that a server that trickles its
// replies cannot hold the sender.
//
//   farm_ops::CSmtp mail;
//   mail.SetSMTPServer("mail.example.com", 25);
//   mail.SetSecurityType(farm_ops::SecurityMode::StartTls);
//   mail.SetLogin("alerts"); mail.SetPassword(secret);
//   mail.SetSenderMail("alerts@example.com"); mail.AddToAddress("ops@example.com");
//   mail.SetSubject("..."); mail.AddMsgLine("Hello,all");
//   try { mail.DeliverMessage(); } catch (const farm_ops::ECSmtp& e) { log(e.text()); }
//
// One thread uses an object at a time. Waits use poll(); the socket is non-blocking.
#include <openssl/ssl.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/unique_fd.h"
#include "farm/ops/smtp_error.h"
#include "farm/ops/smtp_message.h"

namespace farm_ops {

enum class SecurityMode : int {
    None = 0,      // plain connection
    StartTls = 1,  // STARTTLS after the first EHLO, then EHLO again
    Tls = 2,       // TLS handshake right after the TCP connection
    Keep = 3,      // OpenSession: keep the mode already set
};

// One step of the conversation: its time-outs (seconds; 0 = none), the reply code it expects
// and the error it raises otherwise.
enum class SmtpStep : int {
    Init = 0,
    Ehlo,
    AuthPlain,
    AuthLogin,
    AuthCramMd5,
    AuthDigestMd5,
    DigestMd5,
    User,
    Password,
    MailFrom,
    RcptTo,
    Data,
    DataBlock,
    DataEnd,
    Quit,
    StartTls,
};

struct SmtpStepInfo {
    SmtpStep step;
    int sendSeconds;
    int replySeconds;
    int expectedCode;  // 0 = no reply awaited
    int errorCode;
};
const SmtpStepInfo& StepInfo(SmtpStep step);

// The buffers' size: every command line and the header block must fit.
inline constexpr std::size_t kSmtpBufferSize = 10240;
// Attachments together may not exceed this (the total with its lowest 10 bits cleared).
inline constexpr std::size_t kMaxAttachmentBytes = 26215423;
// One mail's overall time limit unless SetDeadline says otherwise.
inline constexpr std::chrono::seconds kDefaultMailDeadline{180};
// After a failure, the server's answer to QUIT is awaited this long at most.
inline constexpr std::chrono::seconds kQuitAfterFailure{3};

class CSmtp {
public:
    // Reads the local host name (107 on failure) and sets the character set "US-ASCII".
    CSmtp();
    ~CSmtp();
    CSmtp(const CSmtp&) = delete;
    CSmtp& operator=(const CSmtp&) = delete;

    // --- the message and the server -----------------------------------------------------------
    void SetSMTPServer(const std::string& host, uint16_t port = 0, bool authenticate = true);
    void SetSecurityType(SecurityMode mode) { mode_ = mode; }
    void SetAuthenticate(bool on) { authenticate_ = on; }
    void SetLogin(const std::string& login) { login_ = login; }
    void SetPassword(const std::string& password) { password_ = password; }
    void SetSenderName(const std::string& name) { senderName_ = name; }
    void SetSenderMail(const std::string& address) { senderAddress_ = address; }
    void SetReplyTo(const std::string& address) { replyTo_ = address; }
    void SetXMailer(const std::string& text) { xMailer_ = text; }
    void SetXPriority(int priority) { priority_ = priority; }
    void SetCharSet(const std::string& charset) { charset_ = charset; }
    void SetSubject(const std::string& subject) { subject_ = subject; }
    // 209 for an empty address or one that could break the command it goes into.
    void AddToAddress(const std::string& address, const std::string& name = {});
    void AddMsgLine(const std::string& line) { body_.push_back(line); }
    void AddAttachment(const std::string& path) { attachments_.push_back(path); }
    void ClearMessage();

    // The trusted authorities: the system's when empty, else this PEM file.
    void SetCaFile(const std::string& path) { caFile_ = path; }
    // Bounds every wait of the conversation (the table's minutes suit a slow mail server, not
    // a test); nothing = the table's time-outs.
    void SetWaitLimit(std::optional<std::chrono::milliseconds> limit) { waitLimit_ = limit; }
    // The overall time limit of one mail, from the connection to the server's answer to the
    // end of the data (and QUIT); it starts with DeliverMessage, or OpenSession.
    void SetDeadline(std::chrono::milliseconds limit) { overall_ = limit; }

    const std::string& LocalHostName() const { return localHost_; }
    SecurityMode securityMode() const { return mode_; }
    uint16_t port() const { return port_; }

    // --- the conversation ---------------------------------------------------------------------
    // Connect, TLS as the mode asks, greeting, EHLO, STARTTLS, authentication.
    void OpenSession(const std::string& host, uint16_t port, SecurityMode mode, bool authenticate);
    // Checks and composes the message, opens the session when none is open, then sends it.
    void DeliverMessage();
    // QUIT when greeted (and the conversation is at a command), then closes.
    void CloseSession();
    bool connected() const { return fd_.valid(); }

    // The last reply received, as it came.
    const std::string& LastReply() const { return reply_; }
    // The Message-ID of the last message composed ("<...@domain>").
    const std::string& MessageId() const { return messageId_; }

private:
    struct SslCtxFree {
        void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
    };
    struct SslFree {
        void operator()(SSL* ssl) const { SSL_free(ssl); }
    };
    // The message as it goes out, composed before connecting: one form for a server that
    // announces 8BITMIME and one for a server that does not.
    struct Composed {
        std::string header;
        std::string body;
        BodyEncoding encoding = BodyEncoding::SevenBit;
    };
    struct Budget {
        int ms;
        bool byDeadline;  // the overall limit is what bounds this wait
    };

    void Prepare();
    Composed Compose(const std::vector<std::string>& lines, const std::string& charset, bool eightBitMime,
                     const std::tm& local) const;
    void Connect(const std::string& host, uint16_t port);
    void StartTls();
    void Handshake();
    void FreeTls();
    void Authenticate(const std::string& ehloReply);
    void AuthLogin();
    void AuthPlain();
    void AuthCramMd5();
    void AuthDigestMd5();
    void SendAttachment(const std::string& path);
    // After a failure: QUIT only where the conversation stands at a command, briefly; then close.
    void CloseAfterFailure() noexcept;

    void Command(const std::string& line, SmtpStep step);
    void WriteCommand(const std::string& data, SmtpStep step);
    void AwaitReply(SmtpStep step);
    // Waits for the descriptor; `expiryError` on expiry (with `doing` in the reason), 109 on a
    // wait error.
    void Wait(short events, int seconds, int expiryError, const std::string& doing);
    Budget WaitBudget(int seconds) const;

    std::string localHost_;
    std::string senderAddress_, senderName_, replyTo_, subject_, xMailer_;
    std::string charset_ = "US-ASCII";
    int priority_ = 3;
    std::string host_;
    uint16_t port_ = 0;
    bool authenticate_ = true;
    SecurityMode mode_ = SecurityMode::None;
    std::string login_, password_;
    std::vector<MailRecipient> to_;
    std::vector<std::string> body_;
    std::vector<std::string> attachments_;
    std::string caFile_;
    std::optional<std::chrono::milliseconds> waitLimit_;
    std::chrono::milliseconds overall_ = kDefaultMailDeadline;
    std::optional<std::chrono::steady_clock::time_point> deadline_;

    Composed withEightBitMime_, withoutEightBitMime_;
    std::string messageId_;

    common::UniqueFd fd_;
    bool greeted_ = false;
    bool eightBitMime_ = false;
    // The last command's reply has come whole: a QUIT now would be read as a command.
    bool synced_ = false;
    // Between the server's 354 and its answer to the end of the data: anything sent now is
    // message text.
    bool inData_ = false;
    std::string reply_;
    std::unique_ptr<SSL_CTX, SslCtxFree> ctx_;
    std::unique_ptr<SSL, SslFree> ssl_;
};

}  // namespace farm_ops
