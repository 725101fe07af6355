// The command-line programs against careless arguments and hostile device texts: malformed
// targets and numbers are refused with exit code 2; device names that look like CSV syntax
// or spreadsheet formulas survive `scan --csv` | `classify`; JSON output stays UTF-8; device
// text never drives the terminal; a line break typed into a stored text cannot add keys.
#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/csv_read.h"
#include "common/ini_profile.h"
#include "common/safe_text.h"
#include "common/text_codec.h"
#include "sim/farm.h"

namespace {

struct CliRun {
    // Stays -1 when the shell did not exit normally, for instance when killed by a signal.
    int exitCode = -1;
    std::string out;
    std::string err;
};

const char* const kRack = "127.214.0.1";
const char* const kQuote = "127.214.0.2";
const char* const kFormula = "127.214.0.3";
const char* const kBadBytes = "127.214.1.1";
const char* const kSlowAnalysis = "127.214.2.1";  // .1 to .20

// One farm for the whole suite: three boards with tricky names, one with invalid bytes and twenty
// that never answer. Each test gets its own temporary folder.
class CliHardening : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        farm_ = new sim::Farm(sim::FarmOptions::Hermetic());
        // A comma, a double quote and a leading '=' each test CSV quoting or formula protection.
        const std::pair<const char*, const char*> named[] = {{kRack, "rack,7"}, {kQuote, "B\"7"}, {kFormula, "=1+1"}};
        for (const auto& [ip, name] : named) {
            sim::BoardProfile p = sim::ModelProfile("QV-J3", ip);
            p.devName = name;
            farm_->AddBoard(ip, p);
        }
        sim::BoardProfile bad = sim::ModelProfile("QV-J3", kBadBytes);
        // 0xFF and 0xFE are not valid UTF-8 here, so JSON output has to replace them.
        bad.devName = "bad\xff\xfe name";
        // The version holds an escape byte and a BEL byte; the table must show them as visible
        // text, not send them to the terminal.
        bad.version = "1.0\x1b]0;owned\x07";
        farm_->AddBoard(kBadBytes, bad);
        // Miner program down, command service accepts and never answers: each one is an
        // error analysis that waits out its whole time-out.
        for (int n = 1; n <= 20; ++n) {
            const std::string ip = "127.214.2." + std::to_string(n);
            sim::Faults f;
            // With the API closed and the service silent, each board answers no probe, and its
            // error analysis waits out the full time-out.
            f.api.closed = true;
            f.svc.silent = true;
            farm_->AddBoard(ip, sim::ModelProfile("QV-J3", ip), f);
        }
        std::string error;
        ASSERT_TRUE(farm_->Start(error)) << error;
    }
    static void TearDownTestSuite() {
        delete farm_;
        farm_ = nullptr;
    }

    void SetUp() override {
        // The process id and the test name make the folder unique across runs and tests. TearDown
        // removes it.
        dir_ =
            std::filesystem::temp_directory_path() / ("cli_hardening_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        config_ = (dir_ / "config.ini").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Command(const std::string& program, const std::string& args) const {
        // BIN_DIR is set at build time. The port options come before args, so each command reaches
        // the farm.
        return std::string(BIN_DIR) + "/" + program + " --config " + config_ + " --api-port " +
               std::to_string(farm_->ports().api) + " --svc-port " + std::to_string(farm_->ports().svc) + " " + args;
    }

    // Arguments are words and paths of our own folder; quoting is the caller's.
    CliRun Run(const std::string& args, const std::string& program = "rigvane-cli") {
        const std::string out = (dir_ / "stdout").string();
        const std::string err = (dir_ / "stderr").string();
        const std::string cmd = Command(program, args) + " >" + out + " 2>" + err;
        CliRun r;
        // std::system runs the line through /bin/sh, so callers can use shell syntax such as
        // $(...) in args.
        const int status = std::system(cmd.c_str());
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        common::ReadFileBytes(out, r.out);
        common::ReadFileBytes(err, r.err);
        return r;
    }

    static Json::Value StrictJson(const std::string& text) {
        Json::Value doc;
        Json::CharReaderBuilder b;
        // Strict mode rejects anything that is not plain JSON, such as comments, duplicate keys or
        // trailing text.
        Json::CharReaderBuilder::strictMode(&b.settings_);
        std::string errors;
        std::unique_ptr<Json::CharReader> reader(b.newCharReader());
        EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &doc, &errors)) << errors;
        return doc;
    }

    static sim::Farm* farm_;
    std::filesystem::path dir_;
    std::string config_;
};

sim::Farm* CliHardening::farm_ = nullptr;

TEST_F(CliHardening, MalformedTargetsNumbersAndRangesAreRefusedWithExitCode2) {
    // Reset counters so the check at the end sees only this test's traffic.
    for (const char* ip : {kRack, kQuote, kFormula}) farm_->Find(ip)->ClearReceived();
    struct Case {
        const char* args;
        const char* line;
    };
    for (const Case& c : {
             // Each case is refused while the arguments are parsed: bad targets, numbers out of
             // range and ranges that run backwards.
             Case{"restart 80", "not a target"},
             Case{"restart 127.214.0.1=XYZ", "not a MAC address"},
             Case{"static-ip 1.2.3", "not a dotted IPv4 address: 1.2.3"},
             Case{"safe-temp abc 80 127.214.0.1", "LOW takes a whole number"},
             Case{"safe-temp 90 2000 127.214.0.1", "HIGH takes a whole number from -40 to 200"},
             Case{"voltage 1e3 127.214.0.1", "VOLTAGE takes a whole number"},
             Case{"blink 127.214.0.1 --passes 2x", "--passes takes a whole number"},
             Case{"scan 10.0.0.9-3", "the range ends before it starts"},
             Case{"restart --all 10.0.0.9-3", "the range ends before it starts"},
             Case{"api localhost summary", "not a dotted IPv4 address"},
             Case{"svc 80 blink", "not a dotted IPv4 address"},
         }) {
        SCOPED_TRACE(c.args);
        const CliRun r = Run(c.args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
    }
    // Nothing was sent anywhere.
    for (const char* ip : {kRack, kQuote, kFormula}) {
        EXPECT_EQ(farm_->Find(ip)->received().svcConnections, 0);
        EXPECT_EQ(farm_->Find(ip)->received().apiConnections, 0);
    }
}

TEST_F(CliHardening, NamesLikeCsvSyntaxAndFormulasSurviveScanThenClassify) {
    // The range covers the three named boards. The CSV is then fed back to classify as a file.
    const CliRun scan = Run("--lang en scan 127.214.0.1-3 --csv");
    ASSERT_EQ(scan.exitCode, 0) << scan.err;
    std::vector<common::CsvRecord> records;
    common::CsvReadError error;
    ASSERT_TRUE(common::ReadCsvRecords(scan.out, records, error)) << error.text;
    // Four records are one header and one row per board.
    ASSERT_EQ(records.size(), 4u) << scan.out;
    for (const auto& record : records) {
        // No cell may start with '=', or a spreadsheet would run it as a formula.
        for (const std::string& cell : record) EXPECT_FALSE(!cell.empty() && cell[0] == '=') << cell;
    }

    const std::string csv = (dir_ / "farm.csv").string();
    ASSERT_TRUE(common::WriteFileBytes(csv, scan.out));
    const CliRun classify = Run("--lang en classify " + csv + " --json");
    ASSERT_EQ(classify.exitCode, 0) << classify.err;
    const Json::Value doc = StrictJson(classify.out);
    std::vector<std::string> names;
    // Column 6 holds the device name. Sorting removes any dependence on row order.
    for (const auto& row : doc["rows"]) names.push_back(row["cells"][6].asString());
    std::sort(names.begin(), names.end());
    // The names survive the round trip exactly, quote and comma included.
    EXPECT_EQ(names, (std::vector<std::string>{"=1+1", "B\"7", "rack,7"}));
}

TEST_F(CliHardening, JsonIsValidUtf8AndTheTableCarriesNoEscapeSequence) {
    const CliRun json = Run("--lang en scan 127.214.1.1-1 --json");
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // ValidUtf8 returns the text unchanged only when it is already valid UTF-8.
    EXPECT_EQ(common::ValidUtf8(json.out), json.out);
    const Json::Value doc = StrictJson(json.out);
    ASSERT_EQ(doc["rows"].size(), 1u);
    // Each of the two invalid bytes becomes one three-byte replacement sequence; the rest of the
    // name is kept.
    EXPECT_EQ(doc["rows"][0]["cells"][6].asString(), "bad\xEF\xBF\xBD\xEF\xBF\xBD name");

    const CliRun table = Run("--lang en scan 127.214.1.1-1");
    ASSERT_EQ(table.exitCode, 0) << table.err;
    // No raw escape byte reaches the table output.
    EXPECT_EQ(table.out.find('\x1b'), std::string::npos);
    // The control bytes appear instead as backslash escapes.
    EXPECT_NE(table.out.find("\\x1b]0;owned\\x07"), std::string::npos) << table.out;
}

TEST_F(CliHardening, ALineBreakInACommandLineAddsNoKeysToTheConfig) {
    // VER=CN is stored first so a sneaked-in VER=EN would show up as a change.
    common::IniProfile(config_).WriteString("COMMON", "VER", "CN");
    // Command substitution passes a single argument with line breaks, one of which forms a section
    // header and two key lines.
    const CliRun r = Run("--lang en exec \"$(printf 'echo hi\\n[COMMON]\\nLISTENPORT=7\\nVER=EN')\" 127.214.0.1");
    // Anything other than 2 shows the argument was accepted; whether exec itself worked does not
    // matter here.
    EXPECT_NE(r.exitCode, 2) << r.err;
    common::IniProfile ini(config_);
    // The line breaks were not written into the file as new lines, so neither key came from the
    // command.
    EXPECT_FALSE(ini.HasKey("COMMON", "LISTENPORT"));
    EXPECT_EQ(ini.GetString("COMMON", "VER", ""), "CN");
}

TEST_F(CliHardening, SigtermEndsAScanOfUnansweringServicesWithinTheExchangesTimeOuts) {
    const std::string out = (dir_ / "stdout").string();
    const std::string err = (dir_ / "stderr").string();
    // The shell runs in a forked child so the test can signal and time it.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // exec replaces the shell, so SIGTERM sent to pid reaches rigvane-cli itself.
        const std::string cmd =
            "exec " + Command("rigvane-cli", "--lang en scan 127.214.2.1-20") + " >" + out + " 2>" + err;
        ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The signal goes once every probe has ended and the error analysis of the 20 unknown
    // devices is under way.
    const auto start = std::chrono::steady_clock::now();
    std::string text;
    // Reads stderr every 20 ms until the progress reaches 100%, for up to 60 s.
    while (text.find("scan: 100%") == std::string::npos &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        common::ReadFileBytes(err, text);
    }
    ASSERT_NE(text.find("scan: 100%"), std::string::npos) << text;
    const auto signalled = std::chrono::steady_clock::now();
    ::kill(pid, SIGTERM);
    int status = 0;
    // The analyses under way end within their 3 s time-out; those one after the other would
    // have taken 20 x 3 s.
    pid_t done = 0;
    // The 30 s limit is half the 60 s that twenty analyses run one after another would take.
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() - signalled < std::chrono::seconds(30)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (done == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "the scan did not end within 30 s of SIGTERM";
    }
    ASSERT_TRUE(WIFEXITED(status));
    // 128 + 15 = 143, the program's exit code after stopping on SIGTERM.
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    common::ReadFileBytes(err, text);
    EXPECT_NE(text.find("stopped by signal 15"), std::string::npos) << text;
}

}  // namespace
