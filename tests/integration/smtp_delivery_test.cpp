// The mail sender against a real SMTP server on loopback (aiosmtpd), over STARTTLS and TLS,
// with each authentication mechanism, and the failures an operator meets: a wrong password, a
// server without STARTTLS, a certificate for another name. What arrived is read on the
// server's side.
#include "common/text_codec.h"
#include "farm/ops/csmtp.h"
#include "smtp_harness.h"

namespace {

using namespace smtp_test;
using farm_ops::CSmtp;
using farm_ops::ECSmtp;
using farm_ops::SecurityMode;

// Each test gets a fresh output folder, and the server started in it writes its received messages
// and its own server.log there.
class SmtpDelivery : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so pattern then holds the created folder's name; a
        // failed ASSERT here ends the test before it runs.
        char pattern[] = "/tmp/smtp_delivery_out.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        out_ = pattern;
    }
    void TearDown() override {
        // The server is stopped before its folder is removed, so it no longer writes into it.
        server_.Stop();
        std::filesystem::remove_all(out_);
    }

    void StartServer(const ServerOptions& options) {
        std::string error;
        ASSERT_TRUE(server_.Start(options, SharedPki(), out_, error)) << error;
    }

    // A mail as the inspection sends one, to the test server.
    void Prepare(CSmtp& mail, const std::string& host = "localhost", SecurityMode mode = SecurityMode::StartTls,
                 const std::string& password = "secret") {
        // The port comes from the running server, so StartServer must have succeeded before
        // Prepare is called.
        mail.SetSMTPServer(host, server_.port(), true);
        mail.SetSecurityType(mode);
        mail.SetCaFile(SharedPki().caFile);
        mail.SetWaitLimit(std::chrono::milliseconds(20000));
        mail.SetLogin("farm");
        mail.SetPassword(password);
        mail.SetSenderName("Farm Monitor");
        mail.SetSenderMail("farm@example.test");
        mail.SetReplyTo("ops@example.test");
        mail.SetXMailer("Rigvane");
        // The subject and body lines are given as UTF-8 with charset gbk; ExpectDelivered reads
        // the received body back through GbkToUtf8, so it expects GBK bytes on the wire.
        mail.SetCharSet("gbk");
        mail.SetSubject("3个设备巡检中，2个设备异常");
        mail.AddToAddress("ops@example.test");
        mail.AddToAddress("night@example.test");
        mail.AddMsgLine("Hello,all");
        mail.AddMsgLine("");
        mail.AddMsgLine("1台Miner程序未启动设备");
        mail.AddMsgLine("127.0.0.2 R1-02");
        // A line starting with a dot must be dot-stuffed by the sender; the check in
        // ExpectDelivered shows it arrives unchanged.
        mail.AddMsgLine(".starts with a dot");
    }

    // Gives 0 on success or the ECSmtp code; any other exception still reaches the test.
    int DeliverCode(CSmtp& mail) {
        try {
            mail.DeliverMessage();
        } catch (const ECSmtp& e) {
            return e.code();
        }
        return 0;
    }

    void ExpectDelivered(const std::string& message) {
        EXPECT_NE(message.find("X-Envelope-From: farm@example.test\r\n"), std::string::npos) << message;
        // Both recipients must appear in the order they were added with AddToAddress.
        EXPECT_NE(message.find("X-Envelope-To: ops@example.test\r\nX-Envelope-To: night@example.test\r\n"),
                  std::string::npos);
        EXPECT_EQ(DecodeEncodedWords(HeaderValue(message, "Subject")), "3个设备巡检中，2个设备异常");
        EXPECT_EQ(HeaderValue(message, "From"), "Farm Monitor <farm@example.test>");
        // Recipients are expected in angle brackets, joined by a comma with no space.
        EXPECT_EQ(HeaderValue(message, "To"), "<ops@example.test>,<night@example.test>");
        EXPECT_EQ(HeaderValue(message, "Reply-To"), "ops@example.test");
        EXPECT_EQ(HeaderValue(message, "X-Mailer"), "Rigvane");
        EXPECT_EQ(HeaderValue(message, "X-Priority"), "3 (Normal)");
        EXPECT_EQ(HeaderValue(message, "Content-type"), "text/plain; charset=\"gbk\"");
        EXPECT_EQ(HeaderValue(message, "Content-Transfer-Encoding"), "8bit") << "the server announces 8BITMIME";
        EXPECT_NE(message.find("X-Envelope-Options: BODY=8BITMIME"), std::string::npos);
        const std::string date = HeaderValue(message, "Date");
        // Expects a numeric zone at the end, e.g. "... +0800": with size n, date[n-5] is the sign.
        EXPECT_TRUE(date.size() > 6 && (date[date.size() - 5] == '+' || date[date.size() - 5] == '-')) << date;
        // The server has taken the dot-stuffing off again; the end of the data ("\r\n.\r\n" after
        // the last line's own line end) leaves one empty line.
        EXPECT_EQ(common::GbkToUtf8(BodyOf(message)),
                  "Hello,all\r\n\r\n1台Miner程序未启动设备\r\n127.0.0.2 R1-02\r\n.starts with a dot\r\n\r\n");
    }

    std::string out_;
    SmtpServer server_;
};

TEST_F(SmtpDelivery, StartTlsWithEachMechanismDelivers) {
    // Each mechanism list gets a server of its own; "LOGIN,PLAIN" offers two, the others one each.
    for (const char* mechanisms : {"LOGIN,PLAIN", "PLAIN", "CRAM-MD5", "DIGEST-MD5"}) {
        SCOPED_TRACE(mechanisms);
        ServerOptions o;
        o.mechanisms = mechanisms;
        o.realm = "mail.test";
        StartServer(o);
        CSmtp mail;
        Prepare(mail);
        ASSERT_EQ(DeliverCode(mail), 0) << mail.LastReply();
        mail.CloseSession();
        // NextMessage waits up to 20 s for the server's "message PATH" line.
        const auto message = server_.NextMessage();
        ASSERT_TRUE(message.has_value());
        ExpectDelivered(*message);
        // Stopped here so the next round's StartServer starts a new process with its own pipes and
        // port.
        server_.Stop();
    }
}

TEST_F(SmtpDelivery, DigestMd5WithoutRealm) {
    ServerOptions o;
    o.mechanisms = "DIGEST-MD5";
    // With no realm set, the harness passes no --realm option.
    StartServer(o);
    CSmtp mail;
    Prepare(mail);
    ASSERT_EQ(DeliverCode(mail), 0) << mail.LastReply();
    EXPECT_TRUE(server_.NextMessage().has_value());
}

TEST_F(SmtpDelivery, ImplicitTlsDelivers) {
    ServerOptions o;
    o.mode = "implicit";
    StartServer(o);
    CSmtp mail;
    // Implicit TLS: the server expects TLS from the first byte, so the client must use
    // SecurityMode::Tls, not STARTTLS.
    Prepare(mail, "localhost", SecurityMode::Tls);
    ASSERT_EQ(DeliverCode(mail), 0) << mail.LastReply();
    const auto message = server_.NextMessage();
    ASSERT_TRUE(message.has_value());
    ExpectDelivered(*message);
}

TEST_F(SmtpDelivery, AttachmentArrivesWhole) {
    // Default options: STARTTLS, with LOGIN and PLAIN offered.
    StartServer({});
    const std::string path = out_ + "/farm list.csv";
    std::string content;
    // 400 lines make the attachment several kilobytes, long enough to span many encoded lines.
    for (int i = 0; i < 400; ++i) content += "line " + std::to_string(i) + ",127.0.0.1,R1-01\n";
    ASSERT_TRUE(common::WriteFileBytes(path, content));
    CSmtp mail;
    Prepare(mail);
    mail.AddAttachment(path);
    ASSERT_EQ(DeliverCode(mail), 0) << mail.LastReply();
    const auto message = server_.NextMessage();
    ASSERT_TRUE(message.has_value());
    // The boundary the sender is expected to use; the closing "--boundary--" marks the end of the
    // attachment's data.
    const std::string boundary = "__MESSAGE__ID__54yg6f6h6y456345";
    // The filename, which contains a space, is expected as a UTF-8 base64 encoded word, followed
    // by the blank line that ends the part's headers.
    const std::size_t part = message->find("Content-Disposition: attachment; filename=\"=?UTF-8?B?" +
                                           farm_ops::Base64Encode("farm list.csv") + "?=\"\r\n\r\n");
    ASSERT_NE(part, std::string::npos) << *message;
    // The data starts after the part's blank line and runs up to the closing boundary.
    const std::size_t start = message->find("\r\n\r\n", part) + 4;
    const std::size_t end = message->find("\r\n--" + boundary + "--\r\n", start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(farm_ops::Base64Decode(message->substr(start, end - start)), content);
}

TEST_F(SmtpDelivery, FailuresRaiseTheirCodes) {
    struct Case {
        const char* what;
        ServerOptions server;
        std::string host;
        std::string password;
        bool systemAuthorities;
        int code;
    };
    ServerOptions plain;
    plain.mode = "plain";
    const Case cases[] = {
        {"a wrong password", {}, "localhost", "wrong", false, 406},
        {"a server without STARTTLS", plain, "localhost", "secret", false, 416},
        {"a certificate for another name", {}, "127.0.0.1", "secret", false, 414},
        {"an authority the system does not trust", {}, "localhost", "secret", true, 414},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StartServer(c.server);
        CSmtp mail;
        Prepare(mail, c.host, SecurityMode::StartTls, c.password);
        if (c.systemAuthorities) mail.SetCaFile("");
        EXPECT_EQ(DeliverCode(mail), c.code) << mail.LastReply();
        // Every failure case must leave the client disconnected.
        EXPECT_FALSE(mail.connected()) << "the connection is closed before the error is raised";
        server_.Stop();
    }
}

TEST_F(SmtpDelivery, MissingSenderAndRecipients) {
    StartServer({});
    {
        CSmtp mail;
        Prepare(mail);
        // An empty sender address is refused with 201.
        mail.SetSenderMail("");
        EXPECT_EQ(DeliverCode(mail), 201);
    }
    {
        CSmtp mail;
        Prepare(mail);
        // ClearMessage drops the body lines, and delivery is then refused with 203.
        mail.ClearMessage();
        EXPECT_EQ(DeliverCode(mail), 203);
    }
    // This client is never prepared, so the check runs before any connection.
    CSmtp mail;
    try {
        // The CRLF would start a second RCPT command, so AddToAddress must throw 209 at once.
        mail.AddToAddress("a@example.test>\r\nRCPT TO:<b@example.test");
        FAIL() << "an address that would add a command of its own";
    } catch (const ECSmtp& e) {
        EXPECT_EQ(e.code(), 209);
    }
}

}  // namespace
