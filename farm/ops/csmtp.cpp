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
#include <ctime>

#include "common/unique_file.h"
#include "farm/ops/smtp_auth.h"
#include "farm/ops/smtp_reply.h"

namespace farm_ops {

namespace {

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
static_assert(sizeof kSteps / sizeof kSteps[0] == static_cast<std::size_t>(SmtpStep::StartTls) + 1);

constexpr int kConnectSeconds = 180;
constexpr int kHandshakeSeconds = 180;
constexpr std::size_t kReceiveLimit = kSmtpBufferSize - 1;
constexpr std::size_t kTlsPiece = 1024;
// Attachment lines: 54 raw bytes each; a block goes out once the raw bytes plus two per line
// pass this.
constexpr std::size_t kAttachmentPiece = 54;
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
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        blocked_ = pthread_sigmask(SIG_BLOCK, &pipe_, &old_) == 0;
    }
    ~SigpipeGuard() {
        if (!blocked_) return;
        if (!wasPending_) {
            const timespec zero{0, 0};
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
    if (getservbyname_r("mail", "tcp", &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        return ntohs(static_cast<uint16_t>(found->s_port));
    }
    return 25;
}

bool IsDottedIpv4(const std::string& host) {
    in_addr a{};
    return inet_pton(AF_INET, host.c_str(), &a) == 1;
}

bool AddressSafe(const std::string& address) {
    return HeaderSafe(address) && address.find_first_of("<>") == std::string::npos;
}

void ClearTlsErrors() { ERR_clear_error(); }

}  // namespace

const SmtpStepInfo& StepInfo(SmtpStep step) { return kSteps[static_cast<std::size_t>(step)]; }

CSmtp::CSmtp() {
    std::array<char, 256> name{};
    if (gethostname(name.data(), name.size() - 1) != 0) throw ECSmtp(kSmtpHostnameFailed);
    localHost_ = name.data();
}

CSmtp::~CSmtp() {
    try {
        CloseSession();
    } catch (const ECSmtp&) {
        // Nothing to tell anyone at this point.
    }
    FreeTls();
    if (ctx_) SSL_CTX_free(ctx_);
}

void CSmtp::SetSMTPServer(const std::string& host, uint16_t port, bool authenticate) {
    host_ = host;
    port_ = port;
    authenticate_ = authenticate;
}

void CSmtp::AddToAddress(const std::string& address, const std::string& name) {
    if (address.empty() || !AddressSafe(address) || !HeaderSafe(name)) throw ECSmtp(kSmtpUndefRecipientMail);
    to_.push_back({name, address});
}

void CSmtp::ClearMessage() {
    to_.clear();
    body_.clear();
    attachments_.clear();
}

int CSmtp::WaitMs(int seconds) const {
    long long ms = static_cast<long long>(seconds) * 1000;
    if (waitLimit_ && waitLimit_->count() < ms) ms = waitLimit_->count();
    return static_cast<int>(ms > INT_MAX ? INT_MAX : ms);
}

void CSmtp::Wait(short events, int seconds, int expiryError) {
    pollfd p{fd_.get(), events, 0};
    for (;;) {
        const int rc = ::poll(&p, 1, WaitMs(seconds));
        if (rc > 0) return;
        if (rc == 0) throw ECSmtp(expiryError);
        if (errno != EINTR) throw ECSmtp(kSmtpSelectError);
    }
}

void CSmtp::Connect(const std::string& host, uint16_t port) {
    common::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) throw ECSmtp(kSmtpInvalidSocket);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port == 0 ? MailServicePort() : port);
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) throw ECSmtp(kSmtpUnknownHost);
        addr.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
    }
    const int flags = fcntl(fd.get(), F_GETFL, 0);
    if (flags < 0 || fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0) throw ECSmtp(kSmtpIoctlFailed);
    fd_ = std::move(fd);
    if (::connect(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS) {
            fd_.reset();
            throw ECSmtp(kSmtpConnectFailed);
        }
    }
    try {
        Wait(POLLOUT, kConnectSeconds, kSmtpSelectTimeout);
    } catch (const ECSmtp&) {
        fd_.reset();
        throw;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        fd_.reset();
        throw ECSmtp(kSmtpSelectError);
    }
}

void CSmtp::StartTls() {
    if (ctx_) return;
    OPENSSL_init_ssl(0, nullptr);
    ctx_ = SSL_CTX_new(TLS_client_method());
    if (!ctx_) throw ECSmtp(kSmtpSslProblem);
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    const int loaded = caFile_.empty() ? SSL_CTX_set_default_verify_paths(ctx_)
                                       : SSL_CTX_load_verify_locations(ctx_, caFile_.c_str(), nullptr);
    if (loaded != 1) {
        ClearTlsErrors();
        SSL_CTX_free(ctx_);
        ctx_ = nullptr;
        throw ECSmtp(kSmtpSslProblem);
    }
}

void CSmtp::Handshake() {
    FreeTls();
    ssl_ = SSL_new(ctx_);
    if (!ssl_) throw ECSmtp(kSmtpSslProblem);
    SSL_set_mode(ssl_, SSL_MODE_AUTO_RETRY);
    // The certificate must name the host the operator gave, as a name or as an address.
    bool named = false;
    if (IsDottedIpv4(host_)) {
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host_.c_str()) == 1;
    } else {
        named = SSL_set1_host(ssl_, host_.c_str()) == 1 && SSL_set_tlsext_host_name(ssl_, host_.c_str()) == 1;
    }
    if (!named || SSL_set_fd(ssl_, fd_.get()) != 1) throw ECSmtp(kSmtpSslProblem);
    SigpipeGuard guard;
    for (;;) {
        ClearTlsErrors();
        const int rc = SSL_connect(ssl_);
        if (rc == 1) break;
        const int error = SSL_get_error(ssl_, rc);
        if (error == SSL_ERROR_WANT_READ) {
            Wait(POLLIN, kHandshakeSeconds, kSmtpServerNotResponding);
        } else if (error == SSL_ERROR_WANT_WRITE) {
            Wait(POLLOUT, kHandshakeSeconds, kSmtpServerNotResponding);
        } else {
            ClearTlsErrors();
            throw ECSmtp(kSmtpSslProblem);
        }
    }
    if (SSL_get_verify_result(ssl_) != X509_V_OK) throw ECSmtp(kSmtpSslProblem);
}

void CSmtp::FreeTls() {
    if (!ssl_) return;
    SSL_free(ssl_);
    ssl_ = nullptr;
}

void CSmtp::WriteCommand(const std::string& data, SmtpStep step) {
    const SmtpStepInfo& info = StepInfo(step);
    // Every command line and the header block must fit the send buffer.
    if (data.size() >= kSmtpBufferSize) throw ECSmtp(kSmtpMsgTooBig);
    std::size_t sent = 0;
    while (sent < data.size()) {
        if (ssl_) {
            SigpipeGuard guard;
            ClearTlsErrors();
            const int rc = SSL_write(ssl_, data.data() + sent, static_cast<int>(data.size() - sent));
            if (rc > 0) {
                sent += static_cast<std::size_t>(rc);
                continue;
            }
            const int error = SSL_get_error(ssl_, rc);
            if (error == SSL_ERROR_WANT_READ) {
                Wait(POLLIN, info.sendSeconds, kSmtpServerNotResponding);
            } else if (error == SSL_ERROR_WANT_WRITE) {
                Wait(POLLOUT, info.sendSeconds, kSmtpServerNotResponding);
            } else {
                ClearTlsErrors();
                throw ECSmtp(kSmtpSslProblem);
            }
            continue;
        }
        Wait(POLLOUT, info.sendSeconds, kSmtpServerNotResponding);
        const ssize_t rc = ::send(fd_.get(), data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (rc > 0) {
            sent += static_cast<std::size_t>(rc);
        } else if (rc < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            continue;
        } else {
            throw ECSmtp(step == SmtpStep::DataBlock ? kSmtpCommandDataBlock : kSmtpSendFailed);
        }
    }
}

void CSmtp::AwaitReply(SmtpStep step) {
    const SmtpStepInfo& info = StepInfo(step);
    reply_.clear();
    std::array<char, kSmtpBufferSize> buffer{};
    for (;;) {
        if (!ssl_ || SSL_pending(ssl_) == 0) Wait(POLLIN, info.replySeconds, kSmtpServerNotResponding);
        if (ssl_) {
            bool more = true;
            while (more) {
                ClearTlsErrors();
                const int rc = SSL_read(ssl_, buffer.data(), static_cast<int>(kTlsPiece));
                if (rc > 0) {
                    reply_.append(buffer.data(), static_cast<std::size_t>(rc));
                    if (reply_.size() > kReceiveLimit) throw ECSmtp(kSmtpLackOfMemory);
                    more = SSL_pending(ssl_) > 0;
                    continue;
                }
                const int error = SSL_get_error(ssl_, rc);
                if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) break;
                ClearTlsErrors();
                if (error == SSL_ERROR_ZERO_RETURN) throw ECSmtp(kSmtpConnectionClosed);
                if (error == SSL_ERROR_SYSCALL && rc == 0) throw ECSmtp(kSmtpConnectionClosed);
                throw ECSmtp(kSmtpSslProblem);
            }
        } else {
            const ssize_t rc = ::recv(fd_.get(), buffer.data(), kReceiveLimit - reply_.size(), 0);
            if (rc == 0) throw ECSmtp(kSmtpConnectionClosed);
            if (rc < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
                throw ECSmtp(kSmtpRecvFailed);
            }
            reply_.append(buffer.data(), static_cast<std::size_t>(rc));
            if (reply_.size() >= kReceiveLimit && !FinalReplyCode(reply_)) throw ECSmtp(kSmtpLackOfMemory);
        }
        if (const auto code = FinalReplyCode(reply_)) {
            if (*code != info.expectedCode) throw ECSmtp(info.errorCode);
            return;
        }
    }
}

void CSmtp::Command(const std::string& line, SmtpStep step) {
    WriteCommand(line, step);
    if (StepInfo(step).expectedCode != 0) AwaitReply(step);
}

void CSmtp::OpenSession(const std::string& host, uint16_t port, SecurityMode mode, bool authenticate) {
    host_ = host;
    port_ = port;
    authenticate_ = authenticate;
    reply_.clear();
    Connect(host, port);
    try {
        if (mode != SecurityMode::Keep) mode_ = mode;
        if (mode_ == SecurityMode::StartTls || mode_ == SecurityMode::Tls) StartTls();
        if (mode_ == SecurityMode::Tls) Handshake();
        AwaitReply(SmtpStep::Init);
        const std::string ehlo = "EHLO " + localHost_ + "\r\n";
        Command(ehlo, SmtpStep::Ehlo);
        greeted_ = true;
        if (mode_ == SecurityMode::StartTls) {
            if (!ReplyHasKeyword(reply_, "STARTTLS")) throw ECSmtp(kSmtpStartTlsNotSupported);
            Command("STARTTLS\r\n", SmtpStep::StartTls);
            Handshake();
            Command(ehlo, SmtpStep::Ehlo);
        }
        const std::string features = reply_;
        eightBitMime_ = ReplyHasKeyword(features, "8BITMIME");
        if (authenticate_ && ReplyHasKeyword(features, "AUTH")) Authenticate(features);
    } catch (const ECSmtp&) {
        if (reply_.rfind("530", 0) == 0) greeted_ = false;
        try {
            CloseSession();
        } catch (const ECSmtp&) {
            // The first failure is the one to report.
        }
        throw;
    }
}

void CSmtp::Authenticate(const std::string& features) {
    if (login_.empty()) throw ECSmtp(kSmtpUndefLogin);
    if (password_.empty()) throw ECSmtp(kSmtpUndefPassword);
    if (ReplyHasKeyword(features, "LOGIN")) {
        AuthLogin();
    } else if (ReplyHasKeyword(features, "PLAIN")) {
        AuthPlain();
    } else if (ReplyHasKeyword(features, "CRAM-MD5")) {
        AuthCramMd5();
    } else if (ReplyHasKeyword(features, "DIGEST-MD5")) {
        AuthDigestMd5();
    } else {
        throw ECSmtp(kSmtpLoginNotSupported);
    }
}

void CSmtp::AuthLogin() {
    Command("AUTH LOGIN\r\n", SmtpStep::AuthLogin);
    Command(Base64Encode(login_) + "\r\n", SmtpStep::User);
    Command(Base64Encode(password_) + "\r\n", SmtpStep::Password);
}

void CSmtp::AuthPlain() {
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
    if (reply.size() < 4) return std::nullopt;
    const std::size_t end = reply.find("\r\n", 4);
    return Base64Decode(std::string_view(reply).substr(4, end == std::string::npos ? std::string::npos : end - 4));
}
}  // namespace

void CSmtp::AuthCramMd5() {
    Command("AUTH CRAM-MD5\r\n", SmtpStep::AuthCramMd5);
    const auto challenge = Challenge(reply_);
    if (!challenge) throw ECSmtp(kSmtpCommandAuthCramMd5);
    Command(CramMd5Answer(login_, *challenge, password_) + "\r\n", SmtpStep::Password);
}

void CSmtp::AuthDigestMd5() {
    Command("AUTH DIGEST-MD5\r\n", SmtpStep::AuthDigestMd5);
    const auto challenge = Challenge(reply_);
    DigestChallenge parsed;
    if (!challenge || !ParseDigestChallenge(*challenge, parsed)) throw ECSmtp(kSmtpBadDigestResponse);

    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    std::array<char, INET_ADDRSTRLEN> text{};
    if (getpeername(fd_.get(), reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET ||
        !inet_ntop(AF_INET, &peer.sin_addr, text.data(), text.size())) {
        throw ECSmtp(kSmtpBadServerName);
    }
    // RFC 2831 asks for a client nonce of at least 64 random bits.
    unsigned char random[8];
    if (RAND_bytes(random, sizeof random) != 1) throw ECSmtp(kSmtpSslProblem);

    DigestAnswerInput in;
    in.login = login_;
    in.password = password_;
    in.realm = parsed.realm;
    in.nonce = parsed.nonce;
    in.cnonce = HexLower(std::string_view(reinterpret_cast<const char*>(random), sizeof random));
    in.digestUri = std::string("smtp/") + text.data();
    Command(Base64Encode(DigestMd5AnswerText(in)) + "\r\n", SmtpStep::DigestMd5);
    Command("\r\n", SmtpStep::Password);
}

void CSmtp::CloseSession() {
    if (!fd_) {
        greeted_ = false;
        FreeTls();
        return;
    }
    std::optional<ECSmtp> failure;
    if (greeted_) {
        greeted_ = false;
        try {
            Command("QUIT\r\n", SmtpStep::Quit);
        } catch (const ECSmtp& e) {
            failure = e;
        }
    }
    if (ssl_) {
        SigpipeGuard guard;
        SSL_shutdown(ssl_);
        ClearTlsErrors();
    }
    FreeTls();
    fd_.reset();
    if (failure) throw *failure;
}

void CSmtp::DeliverMessage() {
    try {
        if (!fd_) OpenSession(host_, port_, SecurityMode::Keep, authenticate_);

        std::size_t total = 0;
        for (const auto& path : attachments_) {
            const common::UniqueFile open = common::OpenFile(path, "rb");
            if (!open) throw ECSmtp(kSmtpFileNotExist);
            struct stat st {};
            if (fstat(fileno(open.get()), &st) != 0) throw ECSmtp(kSmtpFileNotExist);
            total += static_cast<std::size_t>(st.st_size);
        }
        if ((total & ~static_cast<std::size_t>(0x3ff)) > kMaxAttachmentBytes) throw ECSmtp(kSmtpMsgTooBig);

        if (senderAddress_.empty() || !AddressSafe(senderAddress_)) throw ECSmtp(kSmtpUndefMailFrom);

        // One character set for the whole text: the one set, unless it cannot hold it all.
        std::string charset = charset_;
        std::string everything = subject_ + senderName_;
        for (const auto& line : body_) everything += line;
        TextInCharset(everything, charset);
        std::vector<std::string> lines;
        bool eightBit = false;
        for (const auto& line : body_) {
            std::string set = charset;
            lines.push_back(TextInCharset(line, set));
            eightBit = eightBit || HasEightBit(lines.back());
        }
        const BodyEncoding encoding =
            !eightBit ? BodyEncoding::SevenBit : (eightBitMime_ ? BodyEncoding::EightBit : BodyEncoding::Base64);

        Command("MAIL FROM:<" + senderAddress_ + ">" + (encoding == BodyEncoding::EightBit ? " BODY=8BITMIME" : "") +
                    "\r\n",
                SmtpStep::MailFrom);
        if (to_.empty()) throw ECSmtp(kSmtpUndefRecipients);
        for (const auto& r : to_) Command("RCPT TO:<" + r.address + ">\r\n", SmtpStep::RcptTo);
        Command("DATA\r\n", SmtpStep::Data);

        const std::time_t now = std::time(nullptr);
        std::tm local{};
        if (now == static_cast<std::time_t>(-1) || !localtime_r(&now, &local)) throw ECSmtp(kSmtpTimeError);
        MailHeaderFields fields;
        fields.senderName = senderName_;
        fields.senderAddress = senderAddress_;
        fields.replyTo = replyTo_;
        fields.xMailer = xMailer_;
        fields.subject = subject_;
        fields.charset = charset;
        fields.priority = priority_;
        fields.to = to_;
        fields.attachments = !attachments_.empty();
        fields.bodyEncoding = encoding;
        WriteCommand(ComposeHeader(fields, local), SmtpStep::DataBlock);

        // The body in blocks that fit the send buffer.
        const std::string body = BodyData(lines, encoding);
        std::size_t at = 0;
        while (at < body.size()) {
            std::size_t end = body.size();
            if (end - at >= kSmtpBufferSize) {
                end = body.rfind("\r\n", at + kSmtpBufferSize - 3);
                end = (end == std::string::npos || end < at) ? at + kSmtpBufferSize - 1 : end + 2;
            }
            WriteCommand(body.substr(at, end - at), SmtpStep::DataBlock);
            at = end;
        }
        for (const auto& path : attachments_) SendAttachment(path);
        if (!attachments_.empty()) WriteCommand("\r\n--" + std::string(kMailBoundary) + "--\r\n", SmtpStep::DataBlock);
        Command("\r\n.\r\n", SmtpStep::DataEnd);
    } catch (const ECSmtp&) {
        try {
            CloseSession();
        } catch (const ECSmtp&) {
            // The first failure is the one to report.
        }
        throw;
    }
}

void CSmtp::SendAttachment(const std::string& path) {
    const common::UniqueFile file = common::OpenFile(path, "rb");
    if (!file) throw ECSmtp(kSmtpFileNotExist);
    WriteCommand(AttachmentPartHeader(path), SmtpStep::DataBlock);
    std::string block;
    std::size_t counted = 0;  // raw bytes read plus two per line, as the block grows
    char piece[kAttachmentPiece];
    for (;;) {
        const std::size_t n = std::fread(piece, 1, sizeof piece, file.get());
        if (n > 0) {
            block += Base64Encode(std::string_view(piece, n)) + "\r\n";
            counted += n + 2;
        }
        if (counted > kAttachmentBlock || (n < sizeof piece && !block.empty())) {
            WriteCommand(block, SmtpStep::DataBlock);
            block.clear();
            counted = 0;
        }
        if (n < sizeof piece) break;
    }
    if (std::ferror(file.get())) throw ECSmtp(kSmtpFileNotExist);
}

}  // namespace farm_ops
