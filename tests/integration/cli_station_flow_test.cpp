// scoutrel-cli's monitor, set-ip and upgrade run as an operator runs them, against a farm of
// simulated boards on loopback with ports of their own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/unique_fd.h"
#include "link/dev_package.h"
#include "scoutrel_cli_harness.h"
#include "sim/farm.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using scoutrel_cli_test::FreePort;

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class CliStationFlow : public ::testing::Test {
protected:
    void SetUp() override {
        stationPort_ = FreePort(SOCK_DGRAM);
        fileServerPort_ = FreePort(SOCK_STREAM);
        ASSERT_NE(stationPort_, 0);
        ASSERT_NE(fileServerPort_, 0);
        sim::FarmOptions o = sim::FarmOptions::Hermetic();
        o.mgmt = true;
        o.ports.boardUdp = 0;
        o.ports.stationUdp = stationPort_;
        o.ports.fileServer = fileServerPort_;
        o.ports.broadcast = "127.255.255.255";
        farm_ = std::make_unique<sim::Farm>(o);
    }
    void Start() {
        std::string error;
        ASSERT_TRUE(farm_->Start(error)) << error;
    }
    std::vector<std::string> Argv(const std::string& args) {
        std::vector<std::string> argv = {test_support::ProgramPath("scoutrel-cli"),
                                         "--config",
                                         folder_.File("config.ini"),
                                         "--api-port",
                                         std::to_string(farm_->ports().api),
                                         "--board-udp-port",
                                         std::to_string(farm_->ports().boardUdp),
                                         "--station-udp-port",
                                         std::to_string(stationPort_),
                                         "--file-server-port",
                                         std::to_string(fileServerPort_),
                                         "--broadcast",
                                         "127.255.255.255",
                                         "--timeout",
                                         "500"};
        std::istringstream words(args);
        for (std::string w; words >> w;) argv.push_back(w);
        return argv;
    }
    // Run in the test's folder: changeMac.txt is written to the current one.
    test_support::ProgramRun Cli(const std::string& args) {
        std::vector<std::string> argv = {"/usr/bin/env", "-C", folder_.path()};
        for (std::string& a : Argv(args)) argv.push_back(std::move(a));
        return test_support::RunProgram(argv, folder_.path());
    }

    // The program running in the background with its standard output on a pipe, for tests that
    // signal it.
    struct Spawned {
        pid_t pid = 0;
        common::UniqueFd reader;
        std::string text;
        // Reads until `wanted` has been printed (true) or 20 s have passed.
        bool ReadUntil(const std::string& wanted) {
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            while (text.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
                pollfd p{reader.get(), POLLIN, 0};
                if (::poll(&p, 1, 1000) <= 0) continue;
                char buffer[4096];
                const ssize_t n = ::read(reader.get(), buffer, sizeof buffer);
                if (n <= 0) break;
                text.append(buffer, static_cast<std::size_t>(n));
            }
            return text.find(wanted) != std::string::npos;
        }
        // The wait status.
        int Wait() {
            int status = 0;
            EXPECT_EQ(::waitpid(pid, &status, 0), pid);
            return status;
        }
    };
    void Spawn(const std::string& args, Spawned& out) { SpawnArgv(Argv(args), out); }
    void SpawnArgv(const std::vector<std::string>& words, Spawned& out) {
        std::vector<char*> argv;
        for (const auto& a : words) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int pipeFds[2];
        ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
        out.reader = common::UniqueFd(pipeFds[0]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addchdir_np(&actions, folder_.path().c_str());
        const int spawned = ::posix_spawn(&out.pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        ASSERT_EQ(spawned, 0);
    }

    test_support::TempFolder folder_{"scoutrel-cli-flow"};
    uint16_t stationPort_ = 0;
    uint16_t fileServerPort_ = 0;
    std::unique_ptr<sim::Farm> farm_;
};

TEST_F(CliStationFlow, UpgradeAllPrintsTheStationsLines) {
    farm_->AddBoard("127.49.0.1");
    farm_->AddBoard("127.49.0.2");
    Start();
    const std::string package = folder_.File("fw.tar.gz");
    std::ofstream(package, std::ios::binary) << std::string(70000, 'f');
    const auto run = Cli("upgrade " + package + " all");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (const std::string& line :
         {"已选择升级包[" + package + "]\r\n", std::string("升级包大小[70000]\r\n"),
          std::string("将会对设备127.49.0.1进行升级\r\n"), std::string("升级127.49.0.1成功\r\n"),
          std::string("升级127.49.0.2成功\r\n"), std::string("升级成功2台，升级失败0台\r\n")}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
    }
    EXPECT_EQ(farm_->Find("127.49.0.2")->received().pulls.size(), 1u);

    // A board that refuses the package: the run ends with a failure and exit code 1.
    const auto one = Cli("upgrade " + folder_.File("none.tar.gz") + " " + sim::MacForAddress("127.49.0.1"));
    EXPECT_EQ(one.exitCode, 1);
    EXPECT_NE(one.out.find("请检查升级包是否存在或可读\r\n"), std::string::npos) << one.out;
}

// A board that fetches the package only after the run's 30 s wait has given up on it: the
// command keeps serving the package until that board has reported, and ends with success.
TEST_F(CliStationFlow, UpgradeKeepsServingUntilALateBoardHasReported) {
    farm_->AddBoard("127.49.1.1").profile().mgmt.pullDelayMs = 31000;
    Start();
    const std::string package = folder_.File("fw.tar.gz");
    std::ofstream(package, std::ios::binary) << std::string(70000, 'f');
    const auto run = Cli("upgrade " + package + " all");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("升级127.49.1.1等待超时"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("serving the package until 1 more board(s) report"), std::string::npos) << run.err;
    // The summary is the run's; the report comes after it.
    const std::size_t summary = run.out.find("升级成功0台，升级失败0台\r\n");
    const std::size_t late = run.out.find("升级127.49.1.1成功\r\n");
    ASSERT_NE(summary, std::string::npos) << run.out;
    ASSERT_NE(late, std::string::npos) << run.out;
    EXPECT_LT(summary, late);
    ASSERT_EQ(farm_->Find("127.49.1.1")->received().pulls.size(), 1u);
    EXPECT_EQ(farm_->Find("127.49.1.1")->received().pulls[0].bytes, 70000u);
}

// A FIFO is no package: the run ends at once with its line, and no board is told.
TEST_F(CliStationFlow, UpgradeRefusesAFifo) {
    farm_->AddBoard("127.49.2.1");
    Start();
    const std::string fifo = folder_.File("fw.tar.gz");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto run = Cli("upgrade " + fifo + " all");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("请检查升级包是否存在或可读\r\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("将会对设备"), std::string::npos) << run.out;
    EXPECT_TRUE(farm_->Find("127.49.2.1")->received().pulls.empty());
}

TEST_F(CliStationFlow, SetIpSendsTheSettingAndLogsTheMac) {
    farm_->AddBoard("127.49.0.5");
    sim::BoardProfile refusing = sim::ModelProfile("QV-J3", "127.49.0.6");
    refusing.mgmt.setResult = 1;
    farm_->AddBoard("127.49.0.6", refusing);
    Start();
    const std::string mac = sim::MacForAddress("127.49.0.5");
    const auto run = Cli("set-ip " + mac + " --address 127.49.0.5 --mask 255.255.0.0 --gateway 127.49.0.254");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // After the pane's line of the new row.
    EXPECT_EQ(run.out, "1 Device 127.49.0.5 server version 1.2.3\r\n" + mac + " 127.49.0.5 255.255.0.0 127.49.0.254\n");
    const auto refused = Cli("set-ip " + sim::MacForAddress("127.49.0.6") + " --dhcp");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("IP失败：用户名不存在"), std::string::npos) << refused.err;
    // Both requests went out: both MACs are in the request log of the current folder.
    EXPECT_EQ(Slurp(folder_.File("changeMac.txt")), mac + "\n" + sim::MacForAddress("127.49.0.6") + "\n");
    EXPECT_EQ(Cli("set-ip " + mac).exitCode, 2);
}

TEST_F(CliStationFlow, MonitorPrintsAlertsUntilInterrupted) {
    farm_->AddBoard("127.49.0.8");
    farm_->AddBoard("127.49.0.9");
    Start();
    sim::Faults closed;
    closed.api.closed = true;
    ASSERT_TRUE(farm_->SetFaults(*farm_->Find("127.49.0.9"), closed));

    Spawned monitor;
    Spawn("monitor --interval 0.1", monitor);
    monitor.ReadUntil("alert 127.49.0.9\n");
    ::kill(monitor.pid, SIGINT);
    const int status = monitor.Wait();
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string& text = monitor.text;
    EXPECT_NE(text.find("将要连接设备 127.49.0.9\r\n请确认设备监听端口是否正确！\r\nalert 127.49.0.9\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("设备版本信息"), std::string::npos) << text;
    EXPECT_EQ(text.find("alert 127.49.0.8"), std::string::npos) << text;
}

// Ctrl-C while the monitor's connect waits on a board that swallows its SYNs: the program ends
// within a second instead of waiting out the connect's 21 s, and says nothing of the board.
TEST_F(CliStationFlow, MonitorEndsWithinASecondOfCtrlCDuringAConnectThatIsNeverAnswered) {
    farm_->AddBoard("127.49.3.1");
    Start();
    sim::Faults unreachable;
    unreachable.api.unreachable = true;
    ASSERT_TRUE(farm_->SetFaults(*farm_->Find("127.49.3.1"), unreachable));
    Spawned monitor;
    Spawn("monitor --interval 0.1", monitor);
    ASSERT_TRUE(monitor.ReadUntil("将要连接设备 127.49.3.1\r\n")) << monitor.text;
    std::this_thread::sleep_for(300ms);
    const auto start = std::chrono::steady_clock::now();
    ::kill(monitor.pid, SIGINT);
    const int status = monitor.Wait();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    monitor.ReadUntil("");
    EXPECT_EQ(monitor.text.find("alert 127.49.3.1"), std::string::npos) << monitor.text;
    EXPECT_EQ(monitor.text.find("连接超时"), std::string::npos) << monitor.text;
}

// Ctrl-C while upgrade's first search still listens: the run ends as the signal asks, and no
// board is told of the package nor fetches it.
TEST_F(CliStationFlow, UpgradeInterruptedDuringItsSearchPushesNothing) {
    farm_->AddBoard("127.49.4.1");
    farm_->AddBoard("127.49.4.2");
    Start();
    const std::string package = folder_.File("fw.tar.gz");
    std::ofstream(package, std::ios::binary) << std::string(70000, 'f');
    std::vector<std::string> args = Argv("upgrade " + package + " all");
    // The search listens for 5 s: long enough for the signal to come inside it.
    auto timeout = std::find(args.begin(), args.end(), "--timeout");
    ASSERT_NE(timeout, args.end());
    *(timeout + 1) = "5000";
    Spawned upgrade;
    SpawnArgv(args, upgrade);
    // The boards have the search: the program is inside it.
    const auto searched = [&] {
        for (const char* ip : {"127.49.4.1", "127.49.4.2"}) {
            bool seen = false;
            for (const auto& r : farm_->mgmt()->Received(ip)) seen = seen || r.type == devlink::PKT_Search;
            if (!seen) return false;
        }
        return true;
    };
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!searched() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(searched());
    const auto signalled = std::chrono::steady_clock::now();
    ::kill(upgrade.pid, SIGINT);
    const int status = upgrade.Wait();
    // The search's listening ends with the signal, not after its 5 s.
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 3s);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
    upgrade.ReadUntil("");
    EXPECT_EQ(upgrade.text.find("将会对设备"), std::string::npos) << upgrade.text;
    for (const char* ip : {"127.49.4.1", "127.49.4.2"}) {
        for (const auto& r : farm_->mgmt()->Received(ip)) EXPECT_NE(r.code, devlink::CMD_Upgrade) << ip;
        EXPECT_TRUE(farm_->Find(ip)->received().pulls.empty()) << ip;
    }
}

// A 1 GiB devDown.wav (sparse) while the program may map far less than that: the sound is
// refused by its size with a line, and the run goes on.
TEST_F(CliStationFlow, AGibibyteAlertSoundUnderAMemoryLimitIsRefusedWithALineAndTheRunGoesOn) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of shadow memory: no address-space limit leaves it room";
#endif
    farm_->AddBoard("127.49.5.1");
    Start();
    constexpr uint32_t kGiB = 1u << 30;
    {
        auto le = [](uint32_t v, int bytes) {
            std::string s;
            for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
            return s;
        };
        std::ofstream wav(folder_.File("devDown.wav"), std::ios::binary);
        wav << "RIFF" << le(kGiB - 8, 4) << "WAVE"
            << "fmt " << le(16, 4) << le(1, 2) << le(1, 2) << le(8000, 4) << le(16000, 4) << le(2, 2) << le(16, 2)
            << "data" << le(kGiB - 44, 4);
    }
    std::filesystem::resize_file(folder_.File("devDown.wav"), kGiB);
    // 600 MiB of address space: a program that read the file whole could not.
    std::vector<std::string> argv = {"/bin/sh", "-c", "ulimit -v 614400 || exit 99; exec /usr/bin/env -C \"$@\"", "sh",
                                     folder_.path()};
    for (std::string& a : Argv("search")) argv.push_back(std::move(a));
    const auto run = test_support::RunProgram(argv, folder_.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("devDown.wav: no alert sound: larger than 8 MiB"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("127.49.5.1"), std::string::npos) << run.out;
}

}  // namespace
