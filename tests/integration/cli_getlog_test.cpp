// `rigvane-cli svc IP getlog` against boards that announce any length and send at any pace:
// a log beyond the cap is refused before anything is written, a fetch ends at its deadline,
// SIGINT stops it between two pieces, and the options only tighten the limits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/text_codec.h"
#include "farm/ops/log_fetch.h"
#include "link/command_service.h"
#include "sim/farm.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const char* const kShortLog = "127.217.0.1";
// 0xFFFFFFFF bytes, the length reported in the first refusal line below.
const char* const kHugeLog = "127.217.0.2";     // announces 4 GiB
const char* const kTwoMiBLog = "127.217.0.3";   // announces 2 MiB
// Pairs a 100-byte log with a 64 MiB announced length, endless sending and 50 ms pauses, so a
// fetch never completes on its own.
const char* const kEndlessLog = "127.217.0.4";  // announces 64 MiB and trickles forever

// Uses the steady clock, so changes to the wall clock cannot distort the timing checks.
long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

// The farm is created once for all tests through a raw pointer and deleted in TearDownTestSuite.
// Each test uses its own scratch and log folders.
class CliGetLog : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        farm_ = new sim::Farm(sim::FarmOptions::Hermetic());
        // Each board starts from the QV-J3 profile and default faults. The setUp lambda changes
        // only what makes that board special, before it is added.
        auto add = [](const char* ip, auto setUp) {
            sim::BoardProfile p = sim::ModelProfile("QV-J3", ip);
            sim::Faults f;
            setUp(p, f);
            farm_->AddBoard(ip, p, f);
        };
        // Short log with LF line ends; the first test expects them turned into CRLF.
        add(kShortLog, [](sim::BoardProfile& p, sim::Faults&) { p.log = "line one\nline two\n"; });
        add(kHugeLog, [](sim::BoardProfile& p, sim::Faults& f) {
            p.log = "a short log\n";
            // 0xFFFFFFFF is 4294967295, far above the default cap of 67108864 bytes (64 MiB).
            f.logLength = 0xFFFFFFFFu;
        });
        add(kTwoMiBLog, [](sim::BoardProfile& p, sim::Faults& f) {
            p.log = "a short log\n";
            // 2 x 1024 x 1024 = 2097152 bytes. That is under the 64 MiB default cap but over the
            // 1048576 bytes that --max-mib 1 allows, so only the option triggers the refusal.
            f.logLength = 2u * 1024 * 1024;
        });
        add(kEndlessLog, [](sim::BoardProfile& p, sim::Faults& f) {
            p.log = std::string(100, 'l');
            f.logLength = 64u * 1024 * 1024;
            f.svc.endless = true;
            f.svc.segmentPauseMs = 50;
        });
        std::string error;
        // Boards must be added before Start; a failure here fails every test in the suite.
        ASSERT_TRUE(farm_->Start(error)) << error;
    }
    static void TearDownTestSuite() {
        delete farm_;
        farm_ = nullptr;
    }

    // --dir sends the log to logs_, where LogPath looks. Extra options follow getlog.
    std::vector<std::string> Argv(const std::string& ip, const std::vector<std::string>& extra) const {
        std::vector<std::string> argv = {test_support::ProgramPath("rigvane-cli"),
                                         "--config",
                                         scratch_.File("config.ini"),
                                         "--svc-port",
                                         std::to_string(farm_->ports().svc),
                                         "svc",
                                         ip,
                                         "getlog",
                                         "--dir",
                                         logs_.path()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }
    test_support::ProgramRun Run(const std::string& ip, const std::vector<std::string>& extra = {}) const {
        return test_support::RunProgram(Argv(ip, extra), scratch_.path());
    }
    // The file name comes from farm_ops::LogFilePath for the address, so tests check the same path
    // for a given ip.
    std::string LogPath(const std::string& ip) const { return farm_ops::LogFilePath(logs_.path(), ip); }

    static sim::Farm* farm_;
    test_support::TempFolder scratch_{"cli-getlog"};
    test_support::TempFolder logs_{"cli-getlog-logs"};
};

sim::Farm* CliGetLog::farm_ = nullptr;

TEST_F(CliGetLog, AShortLogArrivesWithCrLfLineEnds) {
    const test_support::ProgramRun r = Run(kShortLog);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // rfind with position 0 tests that the output starts with "done: ".
    EXPECT_EQ(r.out.rfind("done: ", 0), 0u) << r.out;
    std::string text;
    ASSERT_TRUE(common::ReadFileBytes(LogPath(kShortLog), text));
    // Each LF from the board is stored as CRLF.
    EXPECT_EQ(text, "line one\r\nline two\r\n");
}

TEST_F(CliGetLog, ALogBeyondTheCapIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* ip;
        std::vector<std::string> options;
        const char* line;
    };
    const Case cases[] = {
        {kHugeLog, {}, "log longer than the cap: the board announced 4294967295 bytes, the cap is 67108864\n"},
        {kTwoMiBLog,
         {"--max-mib", "1"},
         "log longer than the cap: the board announced 2097152 bytes, the cap is 1048576\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ip);
        const auto start = Clock::now();
        const test_support::ProgramRun r = Run(c.ip, c.options);
        // Exit code 1 means the fetch failed, as opposed to 2 for a rejected argument.
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.out, c.line);
        // No file at all, so the refusal came after the announced length and before any write.
        EXPECT_FALSE(std::filesystem::exists(LogPath(c.ip)));
        // Ten seconds is far less than sending 2 MiB or 4 GiB would take, so the length check
        // comes before any download.
        EXPECT_LT(MsSince(start), 10000);
    }
}

TEST_F(CliGetLog, AnEndlessLogEndsAtTheDeadlineWithWhatArrived) {
    const auto start = Clock::now();
    // --deadline 1 caps the whole fetch at one second, as the lower bound below shows.
    const test_support::ProgramRun r = Run(kEndlessLog, {"--deadline", "1"});
    const long long took = MsSince(start);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out.rfind("fetch deadline passed: ", 0), 0u) << r.out;
    // The deadline plus one receive time-out of the piece under way, and the program's start.
    EXPECT_GE(took, 1000);
    EXPECT_LT(took, 1000 + devlink::SvcReceiveTimeout(devlink::SVC_GETLOG).count() + 3000);
    // The partial log stays on disk.
    EXPECT_GT(std::filesystem::file_size(LogPath(kEndlessLog)), 0u);
}

TEST_F(CliGetLog, SigintStopsTheFetchBetweenTwoPieces) {
    const std::vector<std::string> argv = Argv(kEndlessLog, {});
    const std::string out = scratch_.File("stdout");
    const std::string err = scratch_.File("stderr");
    std::vector<char*> raw;
    // The char pointers borrow argv's strings, which outlive the exec.
    for (const std::string& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
    raw.push_back(nullptr);
    // O_CLOEXEC keeps these descriptors out of the exec'd program. dup2 makes copies on 1 and 2
    // without that flag, so only stdout and stderr stay open.
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(outFd, 0);
    ASSERT_GE(errFd, 0);
    // The farm's threads run in this process: the child does nothing but set up and exec.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Exit code 126 marks a failed redirect and 127 a failed exec, so neither looks like a
        // result of the fetch.
        if (::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0) ::_exit(126);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    ::close(outFd);
    ::close(errFd);
    ASSERT_GT(pid, 0);
    // The signal goes once pieces of the log have arrived.
    const std::string log = LogPath(kEndlessLog);
    const auto start = Clock::now();
    std::error_code ec;
    // The error_code overloads return false or an error instead of throwing while the file does
    // not exist yet. Polling stops at 1000 bytes or after 30 s.
    while (!(std::filesystem::exists(log, ec) && std::filesystem::file_size(log, ec) > 1000) &&
           MsSince(start) < 30000) {
        std::this_thread::sleep_for(milliseconds(20));
    }
    // More than 1000 bytes means several 100-byte pieces have arrived, so the signal falls between
    // pieces.
    ASSERT_GT(std::filesystem::file_size(log, ec), 1000u) << "no piece of the log arrived within 30 s";
    const auto signalled = Clock::now();
    ::kill(pid, SIGINT);
    int status = 0;
    pid_t done = 0;
    // WNOHANG polling keeps a hung child from blocking the test; after 30 s it is killed and the
    // test fails.
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && MsSince(signalled) < 30000) {
        std::this_thread::sleep_for(milliseconds(20));
    }
    if (done == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "the fetch did not end within 30 s of SIGINT";
    }
    // The piece under way ends within one receive time-out.
    EXPECT_LT(MsSince(signalled), devlink::SvcReceiveTimeout(devlink::SVC_GETLOG).count() + 2000);
    ASSERT_TRUE(WIFEXITED(status));
    // 128 + SIGINT = 130, the shell's convention for death by signal, here returned as a normal
    // exit.
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
    std::string text;
    common::ReadFileBytes(out, text);
    EXPECT_EQ(text.rfind("stopped", 0), 0u) << text;
    common::ReadFileBytes(err, text);
    EXPECT_NE(text.find("stopped by signal 2"), std::string::npos) << text;
    // Below the 64 MiB announced, so the fetch stopped early and did not run to the end.
    EXPECT_LT(std::filesystem::file_size(log, ec), 64u * 1024 * 1024);
}

TEST_F(CliGetLog, LimitsThatAreNoNumbersOrLooserThanTheDefaultsAreRefused) {
    // 65 exceeds the 64 MiB default cap, 0 and -5 are out of range, and 1e3 and nan are not whole
    // numbers. 301 seconds is a deadline the program refuses.
    for (const std::vector<std::string>& options : {std::vector<std::string>{"--max-mib", "65"},
                                                    {"--max-mib", "0"},
                                                    {"--max-mib", "1e3"},
                                                    {"--deadline", "301"},
                                                    {"--deadline", "-5"},
                                                    {"--deadline", "nan"}}) {
        SCOPED_TRACE(options[0] + " " + options[1]);
        const test_support::ProgramRun r = Run(kShortLog, options);
        // Exit code 2 marks a rejected argument. It comes before any connection, so no log file
        // appears.
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find(options[0] + " takes a whole number"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(LogPath(kShortLog)));
    }
}

}  // namespace
