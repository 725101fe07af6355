// The sender's side of the conversation, step by step, against a scripted peer on loopback:
// replies that come in pieces, a server that falls silent, and when QUIT is (not) sent. The
// real server (smtp_delivery_test) cannot be made to do these on purpose.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/unique_fd.h"
#include "farm/ops/csmtp.h"

namespace {

using farm_ops::CSmtp;
using farm_ops::ECSmtp;
using farm_ops::SecurityMode;

struct Step {
    std::string expect;               // the client's line this step waits for ("" = none)
    std::vector<std::string> pieces;  // the reply, sent piece by piece
    bool data = false;                // read the message data up to "\r\n.\r\n" instead of a line
};

// Serves one connection by its script, then records whatever the client still sends until it
// closes. Every read waits at most 10 s.
class ScriptedPeer {
public:
    explicit ScriptedPeer(std::vector<Step> script) : script_(std::move(script)) {
        listen_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        EXPECT_EQ(::bind(listen_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(listen_.get(), 1), 0);
        ::getsockname(listen_.get(), reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~ScriptedPeer() {
        if (thread_.joinable()) thread_.join();
    }
    uint16_t port() const { return port_; }
    // The client's lines, once the client has closed.
    std::vector<std::string> Lines() {
        if (thread_.joinable()) thread_.join();
        return lines_;
    }

private:
    bool Fill(int fd) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) return false;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        pending_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    bool ReadUntil(int fd, const std::string& end, std::string& out) {
        std::size_t at;
        while ((at = pending_.find(end)) == std::string::npos) {
            if (!Fill(fd)) return false;
        }
        out = pending_.substr(0, at);
        pending_.erase(0, at + end.size());
        return true;
    }
    void Serve() {
        pollfd p{listen_.get(), POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) return;
        common::UniqueFd fd(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        const int one = 1;
        ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        for (const Step& step : script_) {
            if (!step.expect.empty() || step.data) {
                std::string line;
                if (!ReadUntil(fd.get(), step.data ? "\r\n.\r\n" : "\r\n", line)) return;
                lines_.push_back(step.data ? "<data>" : line);
                if (!step.data && line.rfind(step.expect, 0) != 0) return;
            }
            for (const auto& piece : step.pieces) ::send(fd.get(), piece.data(), piece.size(), MSG_NOSIGNAL);
        }
        std::string line;
        while (ReadUntil(fd.get(), "\r\n", line)) lines_.push_back(line);
    }

    std::vector<Step> script_;
    common::UniqueFd listen_;
    uint16_t port_ = 0;
    std::thread thread_;
    std::string pending_;
    std::vector<std::string> lines_;
};

void Prepare(CSmtp& mail, uint16_t port) {
    mail.SetSMTPServer("127.0.0.1", port, true);
    mail.SetSecurityType(SecurityMode::None);
    mail.SetWaitLimit(std::chrono::milliseconds(10000));
    mail.SetLogin("farm");
    mail.SetPassword("secret");
    mail.SetSenderMail("farm@example.test");
    mail.AddToAddress("ops@example.test");
    mail.SetSubject("test");
    mail.AddMsgLine("Hello,all");
}

int Deliver(CSmtp& mail) {
    try {
        mail.DeliverMessage();
        mail.CloseSession();
    } catch (const ECSmtp& e) {
        return e.code();
    }
    return 0;
}

TEST(SmtpConversation, RepliesInPiecesAreGatheredAndLoginIsChosen) {
    ScriptedPeer peer({
        {"", {"220 mail", ".test ready\r\n"}},
        {"EHLO ", {"250-mail.test\r\n250-AUTH PLAIN LO", "GIN CRAM-MD5\r\n", "250 SIZE 1000\r\n"}},
        {"AUTH LOGIN", {"334 VXNlcm5hbWU6\r\n"}},
        {"ZmFybQ==", {"334 UGFzc3dvcmQ6\r\n"}},
        {"c2VjcmV0", {"235 2.7.0 ", "ok\r\n"}},
        {"MAIL FROM:<farm@example.test>", {"250 ok\r\n"}},
        {"RCPT TO:<ops@example.test>", {"250 ok\r\n"}},
        {"DATA", {"354 go on\r\n"}},
        {"", {"250-queued\r\n", "250 as 1\r\n"}, true},
        {"QUIT", {"221 bye\r\n"}},
    });
    CSmtp mail;
    Prepare(mail, peer.port());
    EXPECT_EQ(Deliver(mail), 0) << mail.LastReply();
    const auto lines = peer.Lines();
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "EHLO " + mail.LocalHostName());
    EXPECT_EQ(lines[1], "AUTH LOGIN") << "LOGIN comes first whatever order the server names them in";
    EXPECT_EQ(lines[7], "<data>");
    EXPECT_EQ(lines[8], "QUIT");
}

TEST(SmtpConversation, SilenceAfterEhloIsServerNotResponding) {
    ScriptedPeer peer(std::vector<Step>{{"", {"220 ready\r\n"}}});
    CSmtp mail;
    Prepare(mail, peer.port());
    mail.SetWaitLimit(std::chrono::milliseconds(300));
    EXPECT_EQ(Deliver(mail), 402);
    EXPECT_FALSE(mail.connected());
    EXPECT_EQ(peer.Lines(), (std::vector<std::string>{"EHLO " + mail.LocalHostName()})) << "not greeted yet: no QUIT";
}

TEST(SmtpConversation, QuitIsSentOnlyWhenGreetedAndNotAfter530) {
    const std::vector<Step> opening = {
        {"", {"220 ready\r\n"}},
        {"EHLO ", {"250-mail.test\r\n250 AUTH LOGIN\r\n"}},
    };
    struct Case {
        const char* what;
        std::vector<Step> rest;
        int code;
        bool quit;
    };
    const Case cases[] = {
        {"530 refuses the mechanism",
         {{"AUTH LOGIN", {"530 5.7.0 Must issue a STARTTLS command first\r\n"}}},
         303,
         false},
        {"535 refuses the password",
         {{"AUTH LOGIN", {"334 VXNlcm5hbWU6\r\n"}},
          {"ZmFybQ==", {"334 UGFzc3dvcmQ6\r\n"}},
          {"c2VjcmV0", {"535 5.7.8 no\r\n"}},
          {"QUIT", {"221 bye\r\n"}}},
         406,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Step> script = opening;
        script.insert(script.end(), c.rest.begin(), c.rest.end());
        ScriptedPeer peer(script);
        CSmtp mail;
        Prepare(mail, peer.port());
        EXPECT_EQ(Deliver(mail), c.code);
        const auto lines = peer.Lines();
        EXPECT_EQ(!lines.empty() && lines.back() == "QUIT", c.quit);
    }
}

// A STARTTLS whose handshake never starts, and a server that never answers the end of the
// data: the mail's time limit ends both, and no QUIT follows a broken conversation.
TEST(SmtpConversation, TheMailsTimeLimitEndsAStalledConversationWithoutQuit) {
    struct Case {
        const char* what;
        std::vector<Step> rest;
        std::string lastLine;  // the client's last command the peer saw
    };
    const Case cases[] = {
        {"a TLS handshake that never starts",
         {{"EHLO ", {"250-mail.test\r\n250 STARTTLS\r\n"}}, {"STARTTLS", {"220 go ahead\r\n"}}},
         "STARTTLS"},
        {"no answer to the end of the data",
         {{"EHLO ", {"250 mail.test\r\n"}},
          {"MAIL FROM:", {"250 ok\r\n"}},
          {"RCPT TO:", {"250 ok\r\n"}},
          {"DATA", {"354 go on\r\n"}},
          {"", {}, true}},
         "<data>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Step> script = {{"", {"220 ready\r\n"}}};
        script.insert(script.end(), c.rest.begin(), c.rest.end());
        ScriptedPeer peer(script);
        CSmtp mail;
        Prepare(mail, peer.port());
        mail.SetSecurityType(c.lastLine == "STARTTLS" ? SecurityMode::StartTls : SecurityMode::None);
        mail.SetWaitLimit(std::nullopt);  // the table's minutes
        mail.SetDeadline(std::chrono::milliseconds(1500));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Deliver(mail), 402);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 1.5 + 5) << "the mail's limit, not the table's minutes";
        EXPECT_FALSE(mail.connected());
        const auto lines = peer.Lines();
        const auto last = std::find(lines.begin(), lines.end(), c.lastLine);
        ASSERT_NE(last, lines.end());
        // After a STARTTLS only the client's TLS hello could follow, never a command.
        EXPECT_EQ(std::find(last, lines.end(), "QUIT"), lines.end());
    }
}

// A failure inside the message data (here an attachment that cannot be read) ends the
// connection: no QUIT that the server would take as message text, and no end of the data
// that would deliver half a mail.
TEST(SmtpConversation, AFailureInsideTheDataNeverSendsQuitAsText) {
    char folder[] = "/tmp/smtp_conversation.XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    ScriptedPeer peer({
        {"", {"220 ready\r\n"}},
        {"EHLO ", {"250 mail.test\r\n"}},
        {"MAIL FROM:", {"250 ok\r\n"}},
        {"RCPT TO:", {"250 ok\r\n"}},
        {"DATA", {"354 go on\r\n"}},
    });
    CSmtp mail;
    Prepare(mail, peer.port());
    mail.AddAttachment(folder);  // a folder opens, but does not read
    EXPECT_EQ(Deliver(mail), 404);
    const auto lines = peer.Lines();
    ::rmdir(folder);
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines) {
        EXPECT_NE(line, "QUIT");
        EXPECT_NE(line, ".");
    }
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Subject: test"), lines.end()) << "the data had begun";
}

}  // namespace
