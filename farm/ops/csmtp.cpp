/*
 * Sends one mail over SMTP from a non-blocking IPv4 socket, optionally under TLS. DeliverMessage
 * first runs Prepare, which refuses bad addresses and oversized attachments and composes header
 * and body twice, with and without 8BITMIME, before any connection. OpenSession then connects,
 * reads the greeting, sends EHLO, upgrades with STARTTLS and authenticates, after which the
 * envelope, data blocks and attachments follow. Every read and write waits through Wait, whose
 * budget is the smallest of the step's time, the optional wait limit and the time left to the
 * mail's deadline. The flags synced_, greeted_ and inData_ decide whether CloseSession may still
 * send QUIT.
 */
#include "farm/ops/csmtp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/unique_file.h"
#include "farm/ops/ops_text.h"
#include "farm/ops/smtp_auth.h"
#include "farm/ops/smtp_reply.h"

namespace farm_ops {

namespace {

// Indexed by SmtpStep, so rows must stay in the enum's order. The columns are send seconds, reply
// seconds, the reply code that counts as success (0 means no reply is awaited) and the error code
// raised otherwise.
constexpr SmtpStepInfo kSteps[] = {
    {SmtpStep::Init, 0, 300, 220, kSmtpServerNotResponding},
    {SmtpStep::Ehlo, 300, 300, 250, kSmtpCommandEhlo},
    {SmtpStep::AuthPlain, 300, 300, 235, kSmtpCommandAuthPlain},
    {SmtpStep::AuthLogin, 300, 300, 334, kSmtpCommandAuthLogin},
    {SmtpStep::AuthCramMd5, 300, 300, 334, kSmtpCommandAuthCramMd5},
    {SmtpStep::AuthDigestMd5, 300, 300, 334, kSmtpCommandAuthDigestMd5},
    {SmtpStep::DigestMd5, 300, 300, 334, kSmtpCommandDigestMd5},
    {SmtpStep::User, 300, 300, 334, kSmtpUndefXyzResponse},
    {SmtpStep::Password, 300, 300, 235, kSmtpBadLoginPass},
    {SmtpStep::MailFrom, 300, 300, 250, kSmtpCommandMailFrom},
    {SmtpStep::RcptTo, 300, 300, 250, kSmtpCommandRcptTo},
    {SmtpStep::Data, 300, 120, 354, kSmtpCommandData},
    {SmtpStep::DataBlock, 180, 0, 0, kSmtpCommandDataBlock},
    {SmtpStep::DataEnd, 180, 600, 250, kSmtpMsgBody},
    {SmtpStep::Quit, 300, 300, 221, kSmtpCommandQuit},
    {SmtpStep::StartTls, 300, 300, 220, kSmtpCommandStartTls},
};
// Catches a step added to the enum without a row here.
static_assert(sizeof kSteps / sizeof kSteps[0] == static_cast<std::size_t>(SmtpStep::StartTls) + 1);

constexpr int kConnectSeconds = 180;
constexpr int kHandshakeSeconds = 180;
// One byte below the buffer size: the most reply text that is kept.
constexpr std::size_t kReceiveLimit = kSmtpBufferSize - 1;
// Bytes asked of SSL_read per call.
constexpr std::size_t kTlsPiece = 1024;
// Attachment lines: 54 raw bytes each; a block goes out once the raw bytes plus two per line
// pass this.
constexpr std::size_t kAttachmentPiece = 54;
// With 56 counted per line, 91 lines make 5096 and 92 lines make 5152, so a full block holds 92
// base64 lines of 72 characters each.
constexpr std::size_t kAttachmentBlock = 5119;

// OpenSSL writes to the socket without MSG_NOSIGNAL; a peer that has gone must cost an error
// code, not the process. SIGPIPE is blocked for the calling thread while the guard lives, and
// one raised meanwhile is taken off before it is unblocked.
class SigpipeGuard {
public:
    SigpipeGuard() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE already pending before the guard is left pending; only one that arrives while
        // the guard blocks it is taken off.
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        blocked_ = pthread_sigmask(SIG_BLOCK, &pipe_, &old_) == 0;
    }
    ~SigpipeGuard() {
        // If blocking failed there is nothing to undo.
        if (!blocked_) return;
        if (!wasPending_) {
            const timespec zero{0, 0};
            // A zero timeout takes off at most one pending SIGPIPE without waiting; only EINTR
            // makes it retry.
            while (sigtimedwait(&pipe_, nullptr, &zero) == -1 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t pipe_;
    sigset_t old_;
    bool blocked_ = false;
    bool wasPending_ = false;
};

uint16_t MailServicePort() {
    servent entry{};
    servent* found = nullptr;
    std::array<char, 1024> buffer{};
    // Used only when the port is 0: the services database's "mail" entry, else 25.
    if (getservbyname_r("mail", "tcp", &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        return ntohs(static_cast<uint16_t>(found->s_port));
    }
    return 25;
}

bool IsDottedIpv4(const std::string& host) {
    in_addr a{};
    return inet_pton(AF_INET, host.c_str(), &a) == 1;
}

// Why an address cannot go into a command; nothing when it can.
std::optional<std::string> AddressFault(const std::string& address) {
    if (const auto c = ControlCharIn(address)) return "the address holds a control character (" + *c + ")";
    // Angle brackets would close or open the <...> that frames the address in MAIL FROM and RCPT
    // TO.
    if (address.find_first_of("<>") != std::string::npos) return std::string("the address holds \"<\" or \">\"");
    if (address.size() > kMaxAddressOctets)
        return "the address is longer than " + std::to_string(kMaxAddressOctets) + " octets";
    return std::nullopt;
}

void ClearTlsErrors() { ERR_clear_error(); }

// The first error of the TLS layer's queue as text (the queue is cleared), or `otherwise`.
std::string TlsErrorText(const std::string& otherwise) {
    // Only the first queued error is reported; the rest are dropped so they cannot attach to a
    // later failure.
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0) return otherwise;
    std::array<char, 256> text{};
    ERR_error_string_n(e, text.data(), text.size());
    return text.data();
}

constexpr const char* kStepNames[] = {
    "the greeting",
    "EHLO",
    "AUTH PLAIN",
    "AUTH LOGIN",
    "AUTH CRAM-MD5",
    "AUTH DIGEST-MD5",
    "the DIGEST-MD5 response",
    "the user name",
    "the password",
    "MAIL FROM",
    "RCPT TO",
    "DATA",
    "the message data",
    "the end of the message data",
    "QUIT",
    "STARTTLS",
};
static_assert(sizeof kStepNames / sizeof kStepNames[0] == static_cast<std::size_t>(SmtpStep::StartTls) + 1);

const char* StepName(SmtpStep step) { return kStepNames[static_cast<std::size_t>(step)]; }

std::string AwaitingWhat(SmtpStep step) {
    return step == SmtpStep::Init ? "waiting for the greeting"
                                  : std::string("waiting for the reply to ") + StepName(step);
}

// The server's reply as a reason: its lines joined, control characters escaped.
std::string ServerAnswered(const std::string& reply) {
    std::string joined;
    std::size_t at = 0;
    // E.g. a reply with the lines "250-a" and "250 b" becomes "250-a | 250 b"; the final CRLF
    // moves at to the end, so no empty piece is added.
    while (at < reply.size()) {
        std::size_t end = reply.find("\r\n", at);
        if (end == std::string::npos) end = reply.size();
        if (!joined.empty()) joined += " | ";
        joined.append(reply, at, end - at);
        at = end + 2;
    }
    return "the server answered \"" + QuotedForReason(joined) + "\"";
}

std::string Endpoint(const std::string& host, uint16_t port) {
    return QuotedForReason(host, 100) + ":" + std::to_string(port);
}

}  // namespace

const SmtpStepInfo& StepInfo(SmtpStep step) { return kSteps[static_cast<std::size_t>(step)]; }

CSmtp::CSmtp() {
    std::array<char, 256> name{};
    // The last byte is never handed to gethostname, so the zeroed array always ends in a
    // terminator even if the name is cut short.
    if (gethostname(name.data(), name.size() - 1) != 0) throw ECSmtp(kSmtpHostnameFailed, std::strerror(errno));
    localHost_ = name.data();
}

CSmtp::~CSmtp() {
    // CloseSession can rethrow a failed QUIT, and a destructor must not throw.
    try {
        CloseSession();
    } catch (const ECSmtp&) {
        // Nothing to tell anyone at this point.
    }
}

void CSmtp::SetSMTPServer(const std::string& host, uint16_t port, bool authenticate) {
    host_ = host;
    port_ = port;
    authenticate_ = authenticate;
}

void CSmtp::AddToAddress(const std::string& address, const std::string& name) {
    // Checked as each address is added, so a bad recipient fails before any connection is made.
    if (address.empty()) throw ECSmtp(kSmtpUndefRecipientMail, "an empty recipient address");
    if (const auto fault = AddressFault(address)) {
        throw ECSmtp(kSmtpUndefRecipientMail, "recipient \"" + QuotedForReason(address, 100) + "\": " + *fault);
    }
    if (const auto c = ControlCharIn(name)) {
        throw ECSmtp(kSmtpUndefRecipientMail, "the recipient's name holds a control character (" + *c + ")");
    }
    to_.push_back({name, address});
}

void CSmtp::ClearMessage() {
    to_.clear();
    body_.clear();
    attachments_.clear();
}

CSmtp::Budget CSmtp::WaitBudget(int seconds) const {
    long long ms = static_cast<long long>(seconds) * 1000;
    // E.g. a 300 s step with a 2000 ms wait limit and 500 ms left to the deadline waits 500 ms,
    // and byDeadline tells the caller which limit applied.
    if (waitLimit_ && waitLimit_->count() < ms) ms = waitLimit_->count();
    bool byDeadline = false;
    if (deadline_) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
        if (left.count() < ms) {
            // A passed deadline gives 0, so poll returns at once and the timeout path reports the
            // deadline.
            ms = left.count() < 0 ? 0 : left.count();
            byDeadline = true;
        }
    }
    // poll takes an int, so larger budgets are clamped.
    return {static_cast<int>(ms > INT_MAX ? INT_MAX : ms), byDeadline};
}

void CSmtp::Wait(short events, int seconds, int expiryError, const std::string& doing) {
    pollfd p{fd_.get(), events, 0};
    for (;;) {
        // Recomputed on each pass, so a poll cut short by EINTR still honours the deadline.
        const Budget budget = WaitBudget(seconds);
        const int rc = ::poll(&p, 1, budget.ms);
        if (rc > 0) return;
        if (rc == 0) {
            // A reply may still be in flight, so the session is no longer at a reply boundary and
            // CloseSession will not send QUIT.
            synced_ = false;
            if (budget.byDeadline) {
                throw ECSmtp(expiryError, Format("the mail's time limit of %g s ran out while %s",
                                                 static_cast<double>(overall_.count()) / 1000.0, doing.c_str()));
            }
            throw ECSmtp(expiryError, Format("timed out after %.3g s while %s", budget.ms / 1000.0, doing.c_str()));
        }
        if (errno != EINTR) {
            synced_ = false;
            throw ECSmtp(kSmtpSelectError, std::string(std::strerror(errno)) + " while " + doing);
        }
    }
}

void CSmtp::Connect(const std::string& host, uint16_t port) {
    // A new connection has no current reply.
    synced_ = false;
    if (host.empty()) throw ECSmtp(kSmtpUnknownHost, "no mail server host is set");
    common::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) throw ECSmtp(kSmtpInvalidSocket, std::strerror(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    const uint16_t servicePort = port == 0 ? MailServicePort() : port;
    addr.sin_port = htons(servicePort);
    // A dotted address is used as it is; anything else is resolved to its first IPv4 address.
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
        if (rc != 0 || !found) {
            throw ECSmtp(kSmtpUnknownHost, "cannot resolve \"" + QuotedForReason(host, 100) +
                                               "\": " + (rc != 0 ? gai_strerror(rc) : "no IPv4 address"));
        }
        addr.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
    }
    const std::string endpoint = Endpoint(host, servicePort);
    const int flags = fcntl(fd.get(), F_GETFL, 0);
    // Non-blocking, so that the connect and every later call can be bounded by Wait.
    if (flags < 0 || fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0)
        throw ECSmtp(kSmtpIoctlFailed, std::strerror(errno));
    // Stored before connecting because Wait polls fd_.
    fd_ = std::move(fd);
    if (::connect(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // EINPROGRESS is the normal start of a non-blocking connect; any other error fails at
        // once.
        if (errno != EINPROGRESS) {
            const int error = errno;
            fd_.reset();
            throw ECSmtp(kSmtpConnectFailed, "connecting to " + endpoint + ": " + std::strerror(error));
        }
    }
    try {
        Wait(POLLOUT, kConnectSeconds, kSmtpSelectTimeout, "connecting to " + endpoint);
    } catch (const ECSmtp&) {
        fd_.reset();
        throw;
    }
    // Writability only says the attempt ended; SO_ERROR says whether it succeeded.
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error != 0) {
        fd_.reset();
        // The connection failed after it was started (refused, unreachable): a failed connect.
        throw ECSmtp(kSmtpConnectFailed, "connecting to " + endpoint + ": " + std::strerror(error));
    }
}

void CSmtp::StartTls() {
    // The context is built once and reused for every later handshake on this object.
    if (ctx_) return;
    OPENSSL_init_ssl(0, nullptr);
    ctx_.reset(SSL_CTX_new(TLS_client_method()));
    if (!ctx_) throw ECSmtp(kSmtpSslProblem, TlsErrorText("cannot make a TLS context"));
    SSL_CTX_set_min_proto_version(ctx_.get(), TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx_.get(), SSL_VERIFY_PEER, nullptr);
    // An empty CA file means the system's default trust store.
    const int loaded = caFile_.empty() ? SSL_CTX_set_default_verify_paths(ctx_.get())
                                       : SSL_CTX_load_verify_locations(ctx_.get(), caFile_.c_str(), nullptr);
    if (loaded != 1) {
        const std::string why = TlsErrorText("unreadable");
        // Dropped so that a later call builds a fresh context instead of reusing one without
        // authorities.
        ctx_.reset();
        throw ECSmtp(kSmtpSslProblem, "cannot load the trusted authorities" +
                                          (caFile_.empty() ? std::string() : " from " + QuotedForReason(caFile_)) +
                                          ": " + why);
    }
}

void CSmtp::Handshake() {
    synced_ = false;
    // Each handshake gets a new SSL object on the current socket.
    FreeTls();
    ssl_.reset(SSL_new(ctx_.get()));
    if (!ssl_) throw ECSmtp(kSmtpSslProblem, TlsErrorText("cannot start TLS"));
    SSL_set_mode(ssl_.get(), SSL_MODE_AUTO_RETRY);
    // The certificate must name the host the operator gave, as a name or as an address.
    bool named = false;
    // An IP host is checked against the certificate's address entries; a name is checked as a host
    // name and also sent as SNI.
    if (IsDottedIpv4(host_)) {
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_.get()), host_.c_str()) == 1;
    } else {
        named =
            SSL_set1_host(ssl_.get(), host_.c_str()) == 1 && SSL_set_tlsext_host_name(ssl_.get(), host_.c_str()) == 1;
    }
    if (!named || SSL_set_fd(ssl_.get(), fd_.get()) != 1) {
        throw ECSmtp(kSmtpSslProblem, TlsErrorText("cannot set the server's name for the TLS handshake"));
    }
    // Handshake writes go through OpenSSL, which does not set MSG_NOSIGNAL.
    SigpipeGuard guard;
    for (;;) {
        ClearTlsErrors();
        const int rc = SSL_connect(ssl_.get());
        if (rc == 1) break;
        const int error = SSL_get_error(ssl_.get(), rc);
        // WANT_READ or WANT_WRITE only means the non-blocking socket must be waited on before
        // SSL_connect is called again.
        if (error == SSL_ERROR_WANT_READ) {
            Wait(POLLIN, kHandshakeSeconds, kSmtpServerNotResponding, "in the TLS handshake");
        } else if (error == SSL_ERROR_WANT_WRITE) {
            Wait(POLLOUT, kHandshakeSeconds, kSmtpServerNotResponding, "in the TLS handshake");
        } else {
            // Checked first, so a rejected certificate is reported as such rather than as a
            // generic handshake error.
            const long verified = SSL_get_verify_result(ssl_.get());
            if (verified != X509_V_OK) {
                ClearTlsErrors();
                throw ECSmtp(kSmtpSslProblem, "the certificate of " + QuotedForReason(host_, 100) +
                                                  " is not trusted: " + X509_verify_cert_error_string(verified));
            }
            // A syscall or zero-return error with an empty error queue means the peer simply
            // closed the connection.
            const bool closed = (error == SSL_ERROR_SYSCALL || error == SSL_ERROR_ZERO_RETURN) && ERR_peek_error() == 0;
            throw ECSmtp(kSmtpSslProblem, closed ? std::string("the server closed the connection in the TLS handshake")
                                                 : "TLS handshake failed: " + TlsErrorText("unknown error"));
        }
    }
    // The verify result is checked once more after a completed handshake.
    const long verified = SSL_get_verify_result(ssl_.get());
    if (verified != X509_V_OK) {
        throw ECSmtp(kSmtpSslProblem, "the certificate of " + QuotedForReason(host_, 100) +
                                          " is not trusted: " + X509_verify_cert_error_string(verified));
    }
}

void CSmtp::FreeTls() { ssl_.reset(); }

void CSmtp::WriteCommand(const std::string& data, SmtpStep step) {
    const SmtpStepInfo& info = StepInfo(step);
    const std::string doing = std::string("sending ") + StepName(step);
    // Every command line and the header block must fit the send buffer.
    if (data.size() >= kSmtpBufferSize) {
        throw ECSmtp(kSmtpMsgTooBig,
                     Format("%s is %zu bytes (at most %zu)", StepName(step), data.size(), kSmtpBufferSize - 1));
    }
    // From here a command is outstanding, and no reply boundary holds until AwaitReply completes a
    // reply.
    synced_ = false;
    std::size_t sent = 0;
    while (sent < data.size()) {
        if (ssl_) {
            SigpipeGuard guard;
            ClearTlsErrors();
            const int rc = SSL_write(ssl_.get(), data.data() + sent, static_cast<int>(data.size() - sent));
            if (rc > 0) {
                sent += static_cast<std::size_t>(rc);
                continue;
            }
            const int error = SSL_get_error(ssl_.get(), rc);
            // SSL_write may need to read first; either need is met by polling and then retrying
            // the write with the same remaining bytes.
            if (error == SSL_ERROR_WANT_READ) {
                Wait(POLLIN, info.sendSeconds, kSmtpServerNotResponding, doing);
            } else if (error == SSL_ERROR_WANT_WRITE) {
                Wait(POLLOUT, info.sendSeconds, kSmtpServerNotResponding, doing);
            } else {
                throw ECSmtp(kSmtpSslProblem, TlsErrorText("the connection failed") + " while " + doing);
            }
            continue;
        }
        // The plain path polls for room before every send.
        Wait(POLLOUT, info.sendSeconds, kSmtpServerNotResponding, doing);
        // MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE.
        const ssize_t rc = ::send(fd_.get(), data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (rc > 0) {
            sent += static_cast<std::size_t>(rc);
        } else if (rc < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            continue;
        } else {
            const std::string why = rc < 0 ? std::strerror(errno) : "nothing was sent";
            // A failure inside the message data gets its own code.
            throw ECSmtp(step == SmtpStep::DataBlock ? kSmtpCommandDataBlock : kSmtpSendFailed,
                         why + " while " + doing);
        }
    }
}

void CSmtp::AwaitReply(SmtpStep step) {
    const SmtpStepInfo& info = StepInfo(step);
    const std::string doing = AwaitingWhat(step);
    reply_.clear();
    std::array<char, kSmtpBufferSize> buffer{};
    for (;;) {
        // Bytes already decrypted inside OpenSSL do not show on the socket, so poll is skipped
        // while SSL_pending reports some.
        if (!ssl_ || SSL_pending(ssl_.get()) == 0) Wait(POLLIN, info.replySeconds, kSmtpServerNotResponding, doing);
        if (ssl_) {
            bool more = true;
            while (more) {
                ClearTlsErrors();
                const int rc = SSL_read(ssl_.get(), buffer.data(), static_cast<int>(kTlsPiece));
                if (rc > 0) {
                    reply_.append(buffer.data(), static_cast<std::size_t>(rc));
                    if (reply_.size() > kReceiveLimit) {
                        throw ECSmtp(kSmtpLackOfMemory, Format("the reply passed %zu bytes", kReceiveLimit));
                    }
                    // Reading goes on while OpenSSL holds more decrypted bytes; otherwise control
                    // returns to polling.
                    more = SSL_pending(ssl_.get()) > 0;
                    continue;
                }
                const int error = SSL_get_error(ssl_.get(), rc);
                // More is needed from the network: leave the inner loop and poll again.
                if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) break;
                if (error == SSL_ERROR_ZERO_RETURN || (error == SSL_ERROR_SYSCALL && rc == 0)) {
                    ClearTlsErrors();
                    throw ECSmtp(kSmtpConnectionClosed, "while " + doing);
                }
                throw ECSmtp(kSmtpSslProblem, TlsErrorText("the connection failed") + " while " + doing);
            }
        } else {
            // Asks only for the room that is left, so reply_ never grows past kReceiveLimit.
            const ssize_t rc = ::recv(fd_.get(), buffer.data(), kReceiveLimit - reply_.size(), 0);
            if (rc == 0) throw ECSmtp(kSmtpConnectionClosed, "while " + doing);
            if (rc < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
                throw ECSmtp(kSmtpRecvFailed, std::string(std::strerror(errno)) + " while " + doing);
            }
            reply_.append(buffer.data(), static_cast<std::size_t>(rc));
            // A full buffer is an error only if it still holds no complete final reply line.
            if (reply_.size() >= kReceiveLimit && !FinalReplyCode(reply_)) {
                throw ECSmtp(kSmtpLackOfMemory, Format("the reply passed %zu bytes", kReceiveLimit));
            }
        }
        if (const auto code = FinalReplyCode(reply_)) {
            // A complete reply arrived, so the session is back at a reply boundary even if the
            // code is not the expected one.
            synced_ = true;
            if (*code != info.expectedCode) throw ECSmtp(info.errorCode, ServerAnswered(reply_));
            return;
        }
    }
}

void CSmtp::Command(const std::string& line, SmtpStep step) {
    WriteCommand(line, step);
    // Steps whose expected code is 0 (the data blocks) get no reply.
    if (StepInfo(step).expectedCode != 0) AwaitReply(step);
}

void CSmtp::OpenSession(const std::string& host, uint16_t port, SecurityMode mode, bool authenticate) {
    host_ = host;
    port_ = port;
    authenticate_ = authenticate;
    reply_.clear();
    // DeliverMessage has already set the deadline; a direct call starts its own from overall_.
    if (!deadline_) deadline_ = std::chrono::steady_clock::now() + overall_;
    try {
        Connect(host, port);
        // Keep leaves the mode from an earlier session or setting in place.
        if (mode != SecurityMode::Keep) mode_ = mode;
        // For STARTTLS the context and its trusted authorities are loaded before the greeting, so
        // a bad CA file fails early.
        if (mode_ == SecurityMode::StartTls || mode_ == SecurityMode::Tls) StartTls();
        // Implicit TLS: the handshake comes before the server's greeting.
        if (mode_ == SecurityMode::Tls) Handshake();
        AwaitReply(SmtpStep::Init);
        const std::string ehlo = "EHLO " + localHost_ + "\r\n";
        Command(ehlo, SmtpStep::Ehlo);
        // From here QUIT is allowed when the session closes.
        greeted_ = true;
        if (mode_ == SecurityMode::StartTls) {
            if (!ReplyHasKeyword(reply_, "STARTTLS")) {
                throw ECSmtp(kSmtpStartTlsNotSupported, "its EHLO reply does not name STARTTLS");
            }
            Command("STARTTLS\r\n", SmtpStep::StartTls);
            Handshake();
            // The features are asked for again under TLS, and the second reply replaces the first
            // in reply_.
            Command(ehlo, SmtpStep::Ehlo);
        }
        // Copied because the authentication commands overwrite reply_.
        const std::string features = reply_;
        eightBitMime_ = ReplyHasKeyword(features, "8BITMIME");
        if (authenticate_ && ReplyHasKeyword(features, "AUTH")) Authenticate(features);
    } catch (const ECSmtp&) {
        // A reply that starts with 530 suppresses QUIT on the way out.
        if (reply_.rfind("530", 0) == 0) greeted_ = false;
        CloseAfterFailure();
        throw;
    }
}

void CSmtp::Authenticate(const std::string& features) {
    // Reached only when the server names AUTH, so missing credentials fail here rather than
    // earlier.
    if (login_.empty()) throw ECSmtp(kSmtpUndefLogin, "the server asks for authentication");
    if (password_.empty()) throw ECSmtp(kSmtpUndefPassword, "the server asks for authentication");
    // Mechanisms are checked in this fixed order, and the first one the server names is used.
    if (ReplyHasKeyword(features, "LOGIN")) {
        AuthLogin();
    } else if (ReplyHasKeyword(features, "PLAIN")) {
        AuthPlain();
    } else if (ReplyHasKeyword(features, "CRAM-MD5")) {
        AuthCramMd5();
    } else if (ReplyHasKeyword(features, "DIGEST-MD5")) {
        AuthDigestMd5();
    } else {
        throw ECSmtp(kSmtpLoginNotSupported, "it names none of LOGIN, PLAIN, CRAM-MD5, DIGEST-MD5");
    }
}

void CSmtp::AuthLogin() {
    // The 334 prompts are not decoded: the user name and then the password go out base64-encoded,
    // and the password must get 235.
    Command("AUTH LOGIN\r\n", SmtpStep::AuthLogin);
    Command(Base64Encode(login_) + "\r\n", SmtpStep::User);
    Command(Base64Encode(password_) + "\r\n", SmtpStep::Password);
}

void CSmtp::AuthPlain() {
    // The login serves as both the authorization identity and the authentication identity, each
    // followed by a NUL.
    std::string credentials = login_;
    credentials += '\0';
    credentials += login_;
    credentials += '\0';
    credentials += password_;
    Command("AUTH PLAIN " + Base64Encode(credentials) + "\r\n", SmtpStep::AuthPlain);
}

namespace {
// The challenge of a "334 <base64>" reply: from its fifth character to the line's end.
std::optional<std::string> Challenge(const std::string& reply) {
    // "334 " takes four characters; the rest up to the CRLF is decoded, and text that does not
    // decode gives nothing.
    if (reply.size() < 4) return std::nullopt;
    const std::size_t end = reply.find("\r\n", 4);
    return Base64Decode(std::string_view(reply).substr(4, end == std::string::npos ? std::string::npos : end - 4));
}
}  // namespace

void CSmtp::AuthCramMd5() {
    Command("AUTH CRAM-MD5\r\n", SmtpStep::AuthCramMd5);
    const auto challenge = Challenge(reply_);
    if (!challenge) throw ECSmtp(kSmtpCommandAuthCramMd5, "its challenge is not base64: " + ServerAnswered(reply_));
    // Sent under the Password step, so success needs a 235 reply.
    Command(CramMd5Answer(login_, *challenge, password_) + "\r\n", SmtpStep::Password);
}

void CSmtp::AuthDigestMd5() {
    Command("AUTH DIGEST-MD5\r\n", SmtpStep::AuthDigestMd5);
    const auto challenge = Challenge(reply_);
    DigestChallenge parsed;
    if (!challenge || !ParseDigestChallenge(*challenge, parsed)) {
        throw ECSmtp(kSmtpBadDigestResponse, ServerAnswered(reply_));
    }

    // The digest-uri names the server by the numeric address of the connected peer.
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    std::array<char, INET_ADDRSTRLEN> text{};
    if (getpeername(fd_.get(), reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET ||
        !inet_ntop(AF_INET, &peer.sin_addr, text.data(), text.size())) {
        throw ECSmtp(kSmtpBadServerName);
    }
    // RFC 2831 asks for a client nonce of at least 64 random bits.
    unsigned char random[8];
    if (RAND_bytes(random, sizeof random) != 1) throw ECSmtp(kSmtpSslProblem, TlsErrorText("no random bytes"));

    DigestAnswerInput in;
    in.login = login_;
    in.password = password_;
    in.realm = parsed.realm;
    in.nonce = parsed.nonce;
    // The 8 random bytes become 16 lowercase hex digits.
    in.cnonce = HexLower(std::string_view(reinterpret_cast<const char*>(random), sizeof random));
    in.digestUri = std::string("smtp/") + text.data();
    // The response must draw a second 334, and the empty line that answers it must get 235.
    Command(Base64Encode(DigestMd5AnswerText(in)) + "\r\n", SmtpStep::DigestMd5);
    Command("\r\n", SmtpStep::Password);
}

void CSmtp::CloseSession() {
    std::optional<ECSmtp> failure;
    // QUIT is sent only on a greeted connection, at a reply boundary and outside DATA, where the
    // line would become part of the message.
    if (fd_ && greeted_ && synced_ && !inData_) {
        // Cleared first, so a failing QUIT is not tried again.
        greeted_ = false;
        // QUIT gets what is left of the mail's time, but not less than a moment.
        const auto least = std::chrono::steady_clock::now() + kQuitAfterFailure;
        // The deadline is only ever pushed later here, to at least kQuitAfterFailure from now.
        if (deadline_ && *deadline_ < least) deadline_ = least;
        try {
            Command("QUIT\r\n", SmtpStep::Quit);
        } catch (const ECSmtp& e) {
            failure = e;
        }
    }
    // A TLS close notice is sent only after a finished handshake and at a reply boundary.
    if (ssl_ && synced_ && SSL_is_init_finished(ssl_.get())) {
        SigpipeGuard guard;
        SSL_shutdown(ssl_.get());
        ClearTlsErrors();
    }
    FreeTls();
    fd_.reset();
    greeted_ = false;
    synced_ = false;
    inData_ = false;
    deadline_.reset();
    // The QUIT failure is raised only after every resource has been released.
    if (failure) throw *failure;
}

void CSmtp::CloseAfterFailure() noexcept {
    // The server has its answer to QUIT at once or not at all: the mail failed already.
    const auto brief = std::chrono::steady_clock::now() + kQuitAfterFailure;
    // Only shortened: a nearer deadline is kept as it is.
    if (!deadline_ || *deadline_ > brief) deadline_ = brief;
    try {
        CloseSession();
    } catch (const ECSmtp&) {
        // The first failure is the one to report.
    }
}

CSmtp::Composed CSmtp::Compose(const std::vector<std::string>& lines, const std::string& charset, bool eightBitMime,
                               const std::tm& local) const {
    Composed c;
    // The encoding depends on whether 8BITMIME may be used, so header and body are built together
    // for each case.
    c.encoding = ChooseBodyEncoding(lines, eightBitMime);
    MailHeaderFields fields;
    fields.senderName = senderName_;
    fields.senderAddress = senderAddress_;
    fields.replyTo = replyTo_;
    fields.xMailer = xMailer_;
    fields.subject = subject_;
    fields.charset = charset;
    fields.messageId = messageId_;
    fields.priority = priority_;
    fields.to = to_;
    fields.attachments = !attachments_.empty();
    fields.bodyEncoding = c.encoding;
    c.header = ComposeHeader(fields, local);
    // The header goes out as one data block and must fit the send buffer.
    if (c.header.size() >= kSmtpBufferSize) {
        throw ECSmtp(kSmtpMsgTooBig,
                     Format("the header block is %zu bytes (at most %zu)", c.header.size(), kSmtpBufferSize - 1));
    }
    c.body = BodyData(lines, c.encoding);
    return c;
}

void CSmtp::Prepare() {
    // An already open session needs no host.
    if (!fd_ && host_.empty()) throw ECSmtp(kSmtpUnknownHost, "no mail server host is set");
    std::size_t total = 0;
    for (const auto& path : attachments_) {
        const common::UniqueFile open = common::OpenFile(path, "rb");
        struct stat st {};
        if (!open || fstat(fileno(open.get()), &st) != 0) {
            throw ECSmtp(kSmtpFileNotExist, QuotedForReason(path) + ": " + std::strerror(errno));
        }
        total += static_cast<std::size_t>(st.st_size);
    }
    // The sum is rounded down to a whole multiple of 1024 before the comparison, e.g. 2047 bytes
    // counts as 1024.
    if ((total & ~static_cast<std::size_t>(0x3ff)) > kMaxAttachmentBytes) {
        throw ECSmtp(kSmtpMsgTooBig, Format("the attachments hold %zu bytes", total));
    }
    if (senderAddress_.empty()) throw ECSmtp(kSmtpUndefMailFrom, "no sender address is set");
    if (const auto fault = AddressFault(senderAddress_))
        throw ECSmtp(kSmtpUndefMailFrom, "the sender address: " + *fault);
    if (to_.empty()) throw ECSmtp(kSmtpUndefRecipients, "no recipient is set");

    // One character set for the whole text: the one set, unless it cannot hold it all.
    std::string charset = charset_;
    std::string everything = subject_ + senderName_ + xMailer_;
    for (const auto& line : body_) everything += line;
    // Run over all the text at once, so whatever charset it leaves applies to every line.
    TextInCharset(everything, charset);
    std::vector<std::string> lines;
    for (const auto& line : body_) {
        // Each line gets its own copy, so its call cannot change the set used for the other lines.
        std::string set = charset;
        lines.push_back(TextInCharset(line, set));
    }

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Fails when the clock or the conversion to local time fails.
    if (now == static_cast<std::time_t>(-1) || !localtime_r(&now, &local)) throw ECSmtp(kSmtpTimeError);
    unsigned char random[16];
    if (RAND_bytes(random, sizeof random) != 1) throw ECSmtp(kSmtpSslProblem, TlsErrorText("no random bytes"));
    messageId_ = MakeMessageId(std::string_view(reinterpret_cast<const char*>(random), sizeof random), now,
                               senderAddress_, localHost_);
    // Both forms are ready before connecting, since 8BITMIME support is known only from the EHLO
    // reply.
    withEightBitMime_ = Compose(lines, charset, true, local);
    withoutEightBitMime_ = Compose(lines, charset, false, local);
}

void CSmtp::DeliverMessage() {
    // Whatever can be refused without the server is refused before connecting.
    Prepare();
    try {
        // Each message gets a fresh deadline counted from here, the connection included.
        deadline_ = std::chrono::steady_clock::now() + overall_;
        // An open session is reused; otherwise one is opened with the stored mode.
        if (!fd_) OpenSession(host_, port_, SecurityMode::Keep, authenticate_);
        const Composed& message = eightBitMime_ ? withEightBitMime_ : withoutEightBitMime_;

        Command("MAIL FROM:<" + senderAddress_ + ">" +
                    (message.encoding == BodyEncoding::EightBit ? " BODY=8BITMIME" : "") + "\r\n",
                SmtpStep::MailFrom);
        // Each recipient must be accepted with 250, or the whole mail fails.
        for (const auto& r : to_) Command("RCPT TO:<" + r.address + ">\r\n", SmtpStep::RcptTo);
        Command("DATA\r\n", SmtpStep::Data);
        // From here a failure must not send QUIT, which would land inside the message.
        inData_ = true;

        WriteCommand(message.header, SmtpStep::DataBlock);
        // The body in blocks that fit the send buffer.
        const std::string& body = message.body;
        std::size_t at = 0;
        while (at < body.size()) {
            std::size_t end = body.size();
            if (end - at >= kSmtpBufferSize) {
                // The search runs back from at plus the buffer size minus 3, so a CRLF found there
                // ends the block at the buffer size minus 1 bytes, the most WriteCommand accepts.
                end = body.rfind("\r\n", at + kSmtpBufferSize - 3);
                // When no CRLF lies inside the window, or only one before at, the block is cut at
                // the buffer size minus 1 bytes.
                end = (end == std::string::npos || end < at) ? at + kSmtpBufferSize - 1 : end + 2;
            }
            WriteCommand(body.substr(at, end - at), SmtpStep::DataBlock);
            at = end;
        }
        for (const auto& path : attachments_) SendAttachment(path);
        // The closing boundary ends the multipart body only when attachments were sent.
        if (!attachments_.empty()) WriteCommand("\r\n--" + std::string(kMailBoundary) + "--\r\n", SmtpStep::DataBlock);
        // The terminating dot line must be answered with 250; only then is the data phase over.
        Command("\r\n.\r\n", SmtpStep::DataEnd);
        inData_ = false;
    } catch (const ECSmtp&) {
        CloseAfterFailure();
        throw;
    }
}

void CSmtp::SendAttachment(const std::string& path) {
    const common::UniqueFile file = common::OpenFile(path, "rb");
    if (!file) throw ECSmtp(kSmtpFileNotExist, QuotedForReason(path) + ": " + std::strerror(errno));
    WriteCommand(AttachmentPartHeader(path), SmtpStep::DataBlock);
    std::string block;
    std::size_t counted = 0;  // raw bytes read plus two per line, as the block grows
    char piece[kAttachmentPiece];
    for (;;) {
        // 54 raw bytes encode to 72 base64 characters, so only the last line of a file can carry
        // padding.
        const std::size_t n = std::fread(piece, 1, sizeof piece, file.get());
        if (n > 0) {
            block += Base64Encode(std::string_view(piece, n)) + "\r\n";
            counted += n + 2;
        }
        // Flushes on a full block and on the last short read; a file that ends exactly on a
        // 54-byte boundary flushes on the following read of 0 bytes.
        if (counted > kAttachmentBlock || (n < sizeof piece && !block.empty())) {
            WriteCommand(block, SmtpStep::DataBlock);
            block.clear();
            counted = 0;
        }
        if (n < sizeof piece) break;
    }
    // fread does not tell end of file from an error, so the error flag is checked after the loop.
    if (std::ferror(file.get())) throw ECSmtp(kSmtpFileNotExist, QuotedForReason(path) + ": read error");
}

}  // namespace farm_ops
