// rigvane-cli's inspection and alert mail commands as an operator runs them: the settings and
// password stored, a test mail, one inspection run with its report, against simulated boards
// and a real SMTP server.
#include <sys/stat.h>

#include <chrono>

#include "common/ini_profile.h"
#include "ops_harness.h"
#include "smtp_harness.h"
#include "support/run_program.h"

namespace {

using namespace ops_test;
using namespace smtp_test;

using CliRun = test_support::ProgramRun;

// Each test gets its own folder, SMTP server and farm. The farm only runs if the test starts it.
class InspectionCli : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server_.Start({}, SharedPki(), folder_.path(), error)) << error;
        common::IniProfile config(folder_.File("config.ini"));
        // The recipient list ends with ";", as the program stores it.
        config.WriteString("COMMON", "MAILS", "ops@example.test;");
        config.WriteString("COMMON", "HIGHTEMP", "80");
        // Mail goes to this test's server on its port, with TLS checked against the shared test
        // authority's CA file.
        config.WriteString("MAIL", "PORT", std::to_string(server_.port()));
        config.WriteString("MAIL", "CAFILE", SharedPki().caFile);
    }

    // Runs the program without a shell; `input` is its standard input.
    CliRun Cli(std::vector<std::string> args, const std::string& input = {}) {
        // Every run uses the test's config and a 1000 time-out. Port options are added only while
        // the farm runs, so tests without boards keep the config's ports.
        std::vector<std::string> argv = {std::string(BIN_DIR) + "/rigvane-cli", "--config", folder_.File("config.ini"),
                                         "--timeout", "1000"};
        if (farm_.running()) {
            for (const std::string& a : {std::string("--api-port"), std::to_string(farm_.ports().api),
                                         std::string("--svc-port"), std::to_string(farm_.ports().svc)}) {
                argv.push_back(a);
            }
        }
        argv.insert(argv.end(), args.begin(), args.end());
        CliRun r = test_support::RunProgram(argv, folder_.path(), input);
        // An exit code of -1 means the program never ran at all.
        EXPECT_NE(r.exitCode, -1) << "rigvane-cli did not start";
        return r;
    }

    // The password goes in on standard input, ended by a newline. A second call replaces the
    // stored account, as the wrong-password case below relies on.
    void StoreAccount(const std::string& password) {
        const CliRun r = Cli({"mail-settings", "--host", "localhost", "--login", "farm", "--sender",
                              "farm@example.test", "--sender-name", "Farm", "--password-stdin"},
                             password + "\n");
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }

    TempFolder folder_;
    sim::Farm farm_{sim::FarmOptions::Hermetic()};
    SmtpServer server_;
};

TEST_F(InspectionCli, PasswordIsKeptOwnerOnlyAndNeverInTheConfig) {
    StoreAccount("secret");
    struct stat st {};
    ASSERT_EQ(::stat(folder_.File("mail_password").c_str(), &st), 0);
    // Mode 0600: only the owner may read or write the password file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string config;
    ASSERT_TRUE(common::ReadFileBytes(folder_.File("config.ini"), config));
    EXPECT_EQ(config.find("secret"), std::string::npos) << config;
    // The other settings do reach the config, for example HOST=localhost.
    EXPECT_NE(config.find("HOST=localhost"), std::string::npos) << config;

    // With no options, mail-settings shows the settings and where the password is stored, but
    // never the password itself.
    const CliRun shown = Cli({"mail-settings"});
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_EQ(shown.out.find("secret"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("password: stored in"), std::string::npos) << shown.out;
}

TEST_F(InspectionCli, MailTestReachesTheRecipientsOrSaysWhyNot) {
    StoreAccount("secret");
    CliRun r = Cli({"mail-test"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const auto message = server_.NextMessage();
    ASSERT_TRUE(message.has_value());
    // The message reached the recipient from the config's MAILS setting.
    EXPECT_NE(message->find("X-Envelope-To: ops@example.test\r\n"), std::string::npos);
    EXPECT_EQ(HeaderValue(*message, "Subject"), "Rigvane mail test");

    StoreAccount("wrong");
    // --to names a different recipient, but the login fails before any mail is sent.
    r = Cli({"mail-test", "--to", "night@example.test"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out,
              "Send mail Error Bad login or password: the server answered \"535 5.7.8 Authentication credentials "
              "invalid\"\n")
        << "the sender's text, and the server's own";
}

// The hidden DEADLINE of [MAIL] bounds a mail to a server that trickles its greeting; a
// header text with a TAB never gets into the settings.
TEST_F(InspectionCli, MailTestEndsAtTheMailsTimeLimitAndSaysWhy) {
    StoreAccount("secret");
    SmtpServer trickling;
    ServerOptions o;
    o.mode = "trickle";
    std::string error;
    ASSERT_TRUE(trickling.Start(o, SharedPki(), folder_.path(), error)) << error;
    common::IniProfile config(folder_.File("config.ini"));
    config.WriteString("MAIL", "PORT", std::to_string(trickling.port()));
    // A DEADLINE of 2 s; the run must end well within 2 + 10 s.
    config.WriteString("MAIL", "DEADLINE", "2");
    const auto start = std::chrono::steady_clock::now();
    const CliRun r = Cli({"mail-test"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out,
              "Send mail Error Server not responding: the mail's time limit of 2 s ran out while waiting for the "
              "greeting\n");
    EXPECT_LT(seconds, 2 + 10.0);

    const CliRun refused = Cli({"mail-settings", "--sender-name", "Farm\tMonitor"});
    // Exit code 2 marks a refused argument, and the TAB never reaches the config file.
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("--sender-name holds a control character (TAB)"), std::string::npos) << refused.err;
    std::string text;
    ASSERT_TRUE(common::ReadFileBytes(folder_.File("config.ini"), text));
    EXPECT_EQ(text.find("Farm\tMonitor"), std::string::npos);
}

TEST_F(InspectionCli, InspectOnceMailsTheAbnormalDevices) {
    StoreAccount("secret");
    sim::BoardProfile named = sim::ModelProfile("QV-J3", "127.73.0.1");
    named.devName = "R5-01";
    // 60 is below the HIGHTEMP of 80 set in SetUp, so this board itself is normal.
    named.temps = {60};
    farm_.AddBoard("127.73.0.1", named);
    std::string error;
    ASSERT_TRUE(farm_.Start(error)) << error;
    ASSERT_TRUE(common::WriteFileBytes(
        folder_.File("positions.csv"),
        "No,IP,Model,Hash,Temp,MAC,Position\r\n1,10.1.1.1,,,,,R5-01\r\n2,10.1.1.2,,,,,R5-02\r\n"));

    const CliRun r = Cli({"inspect", "--once", "127.73.0.1-2", "--positions", folder_.File("positions.csv")});
    // Exit code 1 whenever a device is abnormal.
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "10.1.1.2 R5-02\n") << "the offline line; no mail error";
    EXPECT_NE(r.err.find("2 devices inspected, 1 abnormal (0 miner down, 1 offline)"), std::string::npos) << r.err;
    const auto message = server_.NextMessage();
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(DecodeEncodedWords(HeaderValue(*message, "Subject")), "2个设备巡检中，1个设备异常");

    // With a missing positions file there are no devices to inspect, and the run exits with 1.
    const CliRun none = Cli({"inspect", "--once", "--positions", folder_.File("missing.csv")});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.find("no known devices"), std::string::npos);
}

}  // namespace
