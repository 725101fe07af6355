// The alert mail as the inspection sends it (DeliverAlertMail with the [MAIL] settings),
// against a real SMTP server (aiosmtpd) whose side reads each message with Python's email
// parser: a mail either arrives as it was meant, or its failure says exactly why, soon.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "farm/core/config_store.h"
#include "farm/ops/alert_mail_settings.h"
#include "farm/ops/inspection.h"
#include "farm/ops/smtp_error.h"
#include "smtp_harness.h"

namespace {

using namespace smtp_test;
using farm_ops::ECSmtp;
using Clock = std::chrono::steady_clock;

// Each test gets its own temporary directory for the server's output. TearDown stops the server
// and then removes the directory.
class AlertMail : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, so after the call `pattern` names the directory it
        // created.
        char pattern[] = "/tmp/alert_mail_out.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        out_ = pattern;
    }
    void TearDown() override {
        // The server stops first because it writes into out_, which is removed on the next line.
        server_.Stop();
        std::filesystem::remove_all(out_);
    }

    void StartServer(const ServerOptions& options = {}) {
        std::string error;
        ASSERT_TRUE(server_.Start(options, SharedPki(), out_, error)) << error;
    }

    // Points at localhost with the shared test authority, so the test server's certificate checks
    // out. Tests change host, port, caFile or deadline per case from here.
    farm_ops::AlertMailSettings Settings(uint16_t port) const {
        farm_ops::AlertMailSettings s;
        s.host = "localhost";
        s.port = port;
        s.caFile = SharedPki().caFile;
        s.login = "farm";
        s.password = "secret";
        s.senderName = "Farm Monitor";
        s.senderAddress = "farm@example.test";
        s.replyTo = "ops@example.test";
        s.xMailer = "Rigvane";
        return s;
    }

    // A code of 0 means no ECSmtp was thrown. The seconds cover the whole call, failures included.
    struct Outcome {
        int code = 0;
        std::string described;
        double seconds = 0;
    };
    // Only ECSmtp is caught and turned into an Outcome. Any other exception leaves Send and fails
    // the test.
    static Outcome Send(const farm_ops::AlertMailSettings& s, const std::string& subject,
                        const std::vector<std::string>& to, const std::vector<std::string>& body) {
        Outcome o;
        const auto start = Clock::now();
        try {
            farm_ops::DeliverAlertMail(s, subject, to, body);
        } catch (const ECSmtp& e) {
            o.code = e.code();
            o.described = e.Describe();
        }
        o.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return o;
    }

    // Every line of the raw message within 998 octets, and a line that holds an encoded word
    // within 76; no CR without its LF.
    static void ExpectWireLines(const std::string& message) {
        // Splits on CRLF, with the last piece running to the end of the message. On that last
        // piece `at` becomes size + 2 and the loop ends. For example "A\r\nB" gives the lines "A"
        // and "B".
        std::size_t at = 0;
        while (at < message.size()) {
            std::size_t end = message.find("\r\n", at);
            if (end == std::string::npos) end = message.size();
            const std::string line = message.substr(at, end - at);
            // 998 is the SMTP line-length limit, and 76 is the encoded-word line limit of RFC
            // 2047.
            EXPECT_LE(line.size(), 998u) << line.substr(0, 80);
            if (line.find("=?") != std::string::npos) EXPECT_LE(line.size(), 76u) << line;
            // CRLF pairs were split away above, so any CR still inside a line has no LF after it.
            EXPECT_EQ(line.find('\r'), std::string::npos) << "a bare CR: " << line.substr(0, 80);
            at = end + 2;
        }
    }

    std::string out_;
    SmtpServer server_;
};

// A TCP listener that never accepts: whether anyone connected shows in its queue.
class SilentListener {
public:
    // sin_port is zero from the value-initialised struct, so bind lets the kernel choose a port,
    // and getsockname reads it back.
    SilentListener() {
        fd_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        EXPECT_EQ(::bind(fd_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        // With a backlog of 8 the kernel completes connections into the queue even though nothing
        // ever accepts them.
        EXPECT_EQ(::listen(fd_.get(), 8), 0);
        ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    uint16_t port() const { return port_; }
    // A zero-timeout poll: POLLIN on a listening socket means a connection is waiting in its
    // queue.
    bool SomeoneConnected() const {
        pollfd p{fd_.get(), POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

private:
    common::UniqueFd fd_;
    uint16_t port_ = 0;
};

TEST_F(AlertMail, ControlCharacterInAHeaderFieldIsRefusedBeforeConnecting) {
    SilentListener listener;
    // `setting` is null for the subject and the recipient. Those two rows are told apart by their
    // code, 200 for the subject and 209 for the recipient, as the branch below does.
    struct Field {
        const char* name;  // as the refusal names it
        std::string farm_ops::AlertMailSettings::*setting;
        int code;
    };
    const Field fields[] = {
        {"the sender name", &farm_ops::AlertMailSettings::senderName, 200},
        {"the reply-to address", &farm_ops::AlertMailSettings::replyTo, 200},
        {"the X-Mailer text", &farm_ops::AlertMailSettings::xMailer, 200},
        {"the sender address", &farm_ops::AlertMailSettings::senderAddress, 201},
        {"the subject", nullptr, 200},
        {"the address", nullptr, 209},  // a recipient of MAILS
    };
    // Each control character is paired with the name the refusal must give in parentheses.
    const std::pair<const char*, const char*> controls[] = {{"\r", "CR"}, {"\n", "LF"}, {"\t", "TAB"}};
    for (const Field& f : fields) {
        for (const auto& [control, named] : controls) {
            SCOPED_TRACE(std::string(f.name) + " with " + named);
            farm_ops::AlertMailSettings s = Settings(listener.port());
            s.host = "127.0.0.1";
            std::string subject = "3个设备巡检中，2个设备异常";
            std::vector<std::string> to = {"ops@example.test"};
            if (f.setting) {
                (s.*f.setting).insert(3, control);
            } else if (f.code == 200) {
                subject.insert(3, control);
            } else {
                // The first recipient is valid, so the refusal must look at every address, not
                // just the first.
                to.push_back(std::string("night") + control + "@example.test");
            }
            const Outcome o = Send(s, subject, to, {"Hello,all"});
            EXPECT_EQ(o.code, f.code) << o.described;
            EXPECT_NE(o.described.find(f.name), std::string::npos) << o.described;
            EXPECT_NE(o.described.find(std::string("(") + named + ")"), std::string::npos) << o.described;
            EXPECT_LT(o.seconds, 1.0);
            // Together with the one-second limit, this shows the check ran before any network
            // step.
            EXPECT_FALSE(listener.SomeoneConnected()) << "refused before any connection";
        }
    }
}

TEST_F(AlertMail, LongAndChineseSubjectsAndOddSenderNamesArriveExactly) {
    StartServer();
    std::string wordy;
    // The loop builds at least 1200 octets and the resize cuts to exactly 1200, possibly mid-word.
    for (int i = 0; wordy.size() < 1200; ++i) wordy += "device" + std::to_string(i) + " offline, ";
    wordy.resize(1200);
    std::string chinese;
    while (chinese.size() < 600 * 3) chinese += "矿机离线温度过高";  // 3 octets a character
    // 1800 is a multiple of the 24-octet repeated phrase, so the cut ends on a character boundary
    // and the subject stays valid UTF-8.
    chinese.resize(600 * 3);
    struct Case {
        std::string subject;
        std::string senderName;
    };
    // The sender names hold a comma with angle brackets, a quote and backslash, non-ASCII text,
    // and 90 characters. The last subject only looks like an encoded word, and it must arrive
    // literally.
    const Case cases[] = {
        {wordy, "Farm, Night Shift <ops@evil.test>"},
        {std::string(1200, 'x'), "Q\"uote\\d"},
        {chinese, "矿场巡检"},
        {"looks =?utf-8?B?ZW5jb2RlZA==?= but is not", std::string(90, 'n')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject.substr(0, 40));
        farm_ops::AlertMailSettings s = Settings(server_.port());
        s.senderName = c.senderName;
        const Outcome o = Send(s, c.subject, {"ops@example.test"}, {"Hello,all"});
        ASSERT_EQ(o.code, 0) << o.described;
        const auto message = server_.NextMessage();
        ASSERT_TRUE(message.has_value());
        ExpectWireLines(*message);
        const Json::Value parsed = server_.ParsedLast();
        EXPECT_EQ(parsed["Subject"].asString(), c.subject);
        ASSERT_EQ(parsed["from"].size(), 1u) << "one author, whatever the name holds";
        EXPECT_EQ(parsed["from"][0]["name"].asString(), c.senderName);
        EXPECT_EQ(parsed["from"][0]["address"].asString(), "farm@example.test");
        // The parser's defect list must be empty, so a message that merely parses but was repaired
        // still fails.
        EXPECT_EQ(parsed["defects"].size(), 0u) << parsed["defects"].toStyledString();
    }
}

TEST_F(AlertMail, LongBodyLinesAndBareCarriageReturnsArriveIntact) {
    StartServer();
    // The body line is built past the 998-octet limit, so the sender must carry it in a form the
    // parser turns back into one line.
    std::string longLine = "127.0.0.9 ";
    while (longLine.size() < 1100) longLine += "R9-" + std::to_string(longLine.size()) + "=";
    longLine.resize(1100);
    struct Case {
        std::vector<std::string> body;
        // As the parser reads it, line ends as LF; the end of the data after the last line's
        // own line end leaves one empty line.
        std::string expected;
    };
    // ".dot" is a line starting with a dot. In the third case each bare CR is read as a line end:
    // "rack\r7" becomes "rack\n7", and "tail\r" gives "tail\n", then its own line end, then the
    // final empty line.
    const Case cases[] = {
        {{"Hello,all", "", longLine, ".dot"}, "Hello,all\n\n" + longLine + "\n.dot\n\n"},
        {{"1台掉线设备", longLine + "设备"}, "1台掉线设备\n" + longLine + "设备\n\n"},
        {{"10.0.0.1 rack\r7", "tail\r"}, "10.0.0.1 rack\n7\ntail\n\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.substr(0, 30));
        const Outcome o = Send(Settings(server_.port()), "report", {"ops@example.test"}, c.body);
        ASSERT_EQ(o.code, 0) << o.described;
        const auto message = server_.NextMessage();
        ASSERT_TRUE(message.has_value());
        ExpectWireLines(*message);
        std::string body = server_.ParsedLast()["body"].asString();
        // Drops the CR of each CRLF, so the body can be compared with expected text written with
        // LF only.
        for (std::size_t at; (at = body.find("\r\n")) != std::string::npos;) body.erase(at, 1);
        EXPECT_EQ(body, c.expected);
    }
}

TEST_F(AlertMail, MessageIdIsThereUniqueWithTheSendersDomain) {
    StartServer();
    std::vector<std::string> ids;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(Send(Settings(server_.port()), "report", {"ops@example.test"}, {"Hello,all"}).code, 0);
        ASSERT_TRUE(server_.NextMessage().has_value());
        ids.push_back(server_.ParsedLast()["Message-ID"].asString());
        EXPECT_EQ(ids.back().front(), '<') << ids.back();
        EXPECT_NE(ids.back().find("@example.test>"), std::string::npos) << ids.back();
    }
    // Two sends with identical settings must still get different IDs.
    EXPECT_NE(ids[0], ids[1]);
}

TEST_F(AlertMail, TricklingServerEndsWithinTheMailsTimeLimit) {
    // The two intervals go to the server as text. Both must end in code 402 close to the 2 s
    // deadline, so the limit must hold over the whole wait and not per read.
    for (const char* interval : {"20", "0.3"}) {
        SCOPED_TRACE(interval);
        ServerOptions o;
        o.mode = "trickle";
        o.interval = interval;
        StartServer(o);
        farm_ops::AlertMailSettings s = Settings(server_.port());
        s.deadlineSeconds = 2;
        const Outcome out = Send(s, "report", {"ops@example.test"}, {"Hello,all"});
        EXPECT_EQ(out.code, 402) << out.described;
        EXPECT_NE(out.described.find("time limit of 2 s ran out while waiting for the greeting"), std::string::npos)
            << out.described;
        // Above 1.5 s shows the deadline was actually waited out; below 7 s shows nothing long
        // followed it.
        EXPECT_GT(out.seconds, 1.5);
        EXPECT_LT(out.seconds, 2 + 5.0) << "no wait for QUIT after the failure";
        // Stopping at the end of each pass lets the next pass start a fresh server.
        server_.Stop();
    }
}

TEST_F(AlertMail, FailuresSayWhy) {
    {
        ServerOptions o;
        o.mode = "refuse";
        StartServer(o);
        const Outcome out = Send(Settings(server_.port()), "report", {"ops@example.test"}, {"Hello,all"});
        EXPECT_EQ(out.code, 402);
        EXPECT_EQ(out.described,
                  "Server not responding: the server answered \"554 5.3.2 mail.test takes no mail from you\"");
        server_.Stop();
    }
    {
        // The listener closes at the end of the inner scope, so connecting to its port is refused.
        uint16_t port = 0;
        {
            SilentListener gone;  // a port that was free a moment ago, and is again
            port = gone.port();
        }
        farm_ops::AlertMailSettings s = Settings(port);
        s.host = "127.0.0.1";
        const Outcome out = Send(s, "report", {"ops@example.test"}, {"Hello,all"});
        EXPECT_EQ(out.code, 104);
        EXPECT_EQ(out.described,
                  "Function connect failed: connecting to 127.0.0.1:" + std::to_string(port) + ": Connection refused");
    }
    {
        StartServer();
        farm_ops::AlertMailSettings s = Settings(server_.port());
        // With no CA file the client falls back to the system's authorities, which do not include
        // the test's, so the handshake must fail with 414.
        s.caFile.clear();  // the system's authorities do not know the test's
        const Outcome out = Send(s, "report", {"ops@example.test"}, {"Hello,all"});
        EXPECT_EQ(out.code, 414);
        EXPECT_NE(out.described.find("SSL problem: the certificate of localhost is not trusted: "), std::string::npos)
            << out.described;
    }
}

TEST_F(AlertMail, FortyAddressesOfMailsAllReceiveTheMail) {
    StartServer();
    std::string mails;
    // Each entry takes 24 or 25 octets with its semicolon, 991 in all. The assertion below only
    // confirms the list exceeds 499.
    for (int i = 1; i <= 40; ++i) mails += "operator-" + std::to_string(i) + "@example.test;";
    ASSERT_GT(mails.size(), 499u);
    const std::string path = out_ + "/config.ini";
    {
        common::IniProfile profile(path);
        ASSERT_TRUE(profile.WriteString("COMMON", "MAILS", mails));
    }
    // The list is written to an INI file and read back, and MAILS must return whole, with MailsCut
    // false.
    farm::ConfigStore config(path);
    config.LoadSettings();
    EXPECT_EQ(config.Mails(), mails);
    EXPECT_FALSE(config.MailsCut());
    // The trailing semicolon must not add an empty recipient, since exactly 40 are expected.
    const Outcome o = Send(Settings(server_.port()), "report", farm_ops::SplitRecipients(config.Mails()), {"Hello"});
    ASSERT_EQ(o.code, 0) << o.described;
    const auto message = server_.NextMessage();
    ASSERT_TRUE(message.has_value());
    ExpectWireLines(*message);
    const Json::Value to = server_.ParsedLast()["to"];
    ASSERT_EQ(to.size(), 40u);
    for (int i = 1; i <= 40; ++i) {
        const std::string address = "operator-" + std::to_string(i) + "@example.test";
        // The raw message as the server stored it must carry one X-Envelope-To line for each
        // address.
        EXPECT_NE(message->find("X-Envelope-To: " + address + "\r\n"), std::string::npos) << address;
        EXPECT_EQ(to[i - 1].asString(), address);
    }
}

}  // namespace
