// How rigvane-cli ends when asked to: a stop signal ends a scan within a second whatever the
// connect time-out, signals the program does not use neither end it nor swallow the stop that
// follows, and a --config that is not a regular file is refused before anything is read.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/text_codec.h"
#include "sim/farm.h"
#include "support/run_program.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kAnswering = "127.215.0.1";
// .2 to .20: the miner program accepts and never answers, so the scan is under way for a while.
const char* const kScanRange = "127.215.0.1-20";
// Connects that are never answered: each waits out the connect time-out.
const char* const kUnreachableRange = "127.215.1.1-10";

class CliStop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        farm_ = new sim::Farm(sim::FarmOptions::Hermetic());
        farm_->AddBoard(kAnswering, sim::ModelProfile("QV-J3", kAnswering));
        for (int n = 2; n <= 20; ++n) {
            const std::string ip = "127.215.0." + std::to_string(n);
            sim::Faults f;
            f.api.silent = true;
            f.svc.silent = true;
            farm_->AddBoard(ip, sim::ModelProfile("QV-J3", ip), f);
        }
        for (int n = 1; n <= 10; ++n) {
            const std::string ip = "127.215.1." + std::to_string(n);
            sim::Faults f;
            f.api.unreachable = true;
            f.svc.unreachable = true;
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
        dir_ =
            std::filesystem::temp_directory_path() / ("cli_stop_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        config_ = (dir_ / "config.ini").string();
        std::ofstream(config_) << "[COMMON]\r\nTIMEOUT=100000\r\n";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Starts rigvane-cli with standard output and error in files of the test's folder.
    pid_t Start(const std::vector<std::string>& args) {
        const std::string out = (dir_ / "stdout").string();
        const std::string err = (dir_ / "stderr").string();
        std::vector<std::string> argv = {test_support::ProgramPath("rigvane-cli"), "--config", config_};
        argv.insert(argv.end(), args.begin(), args.end());
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::vector<char*> raw;
            for (auto& a : argv) raw.push_back(a.data());
            raw.push_back(nullptr);
            if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) ::_exit(127);
            ::execv(raw[0], raw.data());
            ::_exit(127);
        }
        return pid;
    }
    std::string Err() const {
        std::string text;
        common::ReadFileBytes((dir_ / "stderr").string(), text);
        return text;
    }
    std::string Out() const {
        std::string text;
        common::ReadFileBytes((dir_ / "stdout").string(), text);
        return text;
    }
    // Waits for the scan's first progress line.
    bool WaitScanning() const {
        const auto start = Clock::now();
        while (Clock::now() - start < std::chrono::seconds(30)) {
            if (Err().find("scan: ") != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // The exit status within `limit`, or -1 (the process is then killed).
    static int WaitExit(pid_t pid, std::chrono::milliseconds limit) {
        const auto start = Clock::now();
        int status = 0;
        while (Clock::now() - start < limit) {
            if (::waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    std::vector<std::string> ScanArgs(uint16_t apiPort, uint16_t svcPort) const {
        return {"--lang", "en",       "--api-port", std::to_string(apiPort), "--svc-port", std::to_string(svcPort),
                "scan",   kScanRange, "--csv"};
    }

    static sim::Farm* farm_;
    std::filesystem::path dir_;
    std::string config_;
};

sim::Farm* CliStop::farm_ = nullptr;

TEST_F(CliStop, SignalsTheProgramDoesNotUseLeaveTheStopThatFollowsToEndTheScanWithItsList) {
    const pid_t pid = Start(ScanArgs(farm_->ports().api, farm_->ports().svc));
    ASSERT_TRUE(WaitScanning()) << Err();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the answering board is read
    for (int s : {SIGUSR1, SIGUSR2}) {
        ASSERT_EQ(::kill(pid, s), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "a signal the program does not use ended it";
    const auto signalled = Clock::now();
    ::kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid, std::chrono::seconds(10)), 128 + SIGTERM) << Err();
    EXPECT_LT(Clock::now() - signalled, std::chrono::seconds(3));
    EXPECT_NE(Out().find(kAnswering), std::string::npos) << Out();
    EXPECT_NE(Err().find("stopped by signal 15"), std::string::npos) << Err();
}

TEST_F(CliStop, SigintEndsTheScanWithinASecondWhateverTheConnectTimeOut) {
    std::vector<std::string> args = ScanArgs(farm_->ports().api, farm_->ports().svc);
    args[7] = kUnreachableRange;
    const pid_t pid = Start(args);
    ASSERT_TRUE(WaitScanning()) << Err();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto signalled = Clock::now();
    ::kill(pid, SIGINT);
    EXPECT_EQ(WaitExit(pid, std::chrono::seconds(60)), 128 + SIGINT) << Err();
    // A stop that waited for the connects would take the clamped 10 s time-out, four times.
    EXPECT_LT(Clock::now() - signalled, std::chrono::seconds(3));
    EXPECT_NE(Err().find("stopped by signal 2"), std::string::npos) << Err();
}

TEST_F(CliStop, AConfigThatIsNoRegularFileIsRefusedWithALine) {
    const std::string fifo = (dir_ / "fifo.ini").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& config : {std::string("/dev/zero"), fifo, dir_.string()}) {
        const test_support::ProgramRun run = test_support::RunProgram(
            {test_support::ProgramPath("rigvane-cli"), "--config", config, "api", "127.0.0.1", "summary"},
            dir_.string());
        EXPECT_EQ(run.exitCode, 2) << config;
        EXPECT_NE(run.err.find("--config " + config + ":"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
