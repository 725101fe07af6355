// rigvane-cli's farm operations, run as an operator runs them, against simulated boards.
#include "common/text_codec.h"
#include "ops_harness.h"
#include "support/run_program.h"

namespace {

using namespace ops_test;

using CliRun = test_support::ProgramRun;

// Each test owns a temporary folder and a hermetic farm. Boards must be added with Add before
// Start.
class OpsCli : public ::testing::Test {
protected:
    void Start() {
        std::string error;
        ASSERT_TRUE(farm_.Start(error)) << error;
    }
    // Adds a QV-J3 board for the address. The optional tweak may change its profile and faults
    // before the farm takes them.
    sim::Board& Add(const std::string& ip, const std::function<void(sim::BoardProfile&, sim::Faults&)>& tweak = {}) {
        sim::BoardProfile p = sim::ModelProfile("QV-J3", ip);
        sim::Faults f;
        if (tweak) tweak(p, f);
        return farm_.AddBoard(ip, p, f);
    }

    // Runs the program without a shell, so that arguments reach it exactly as given.
    CliRun Cli(std::vector<std::string> args) {
        // Every run gets the config file in the temporary folder, English texts, a 1000 ms timeout
        // and the farm's two ports, and runs with that folder as its working directory.
        std::vector<std::string> argv = {test_support::ProgramPath("rigvane-cli"),
                                         "--config",
                                         folder_.File("config.ini"),
                                         "--lang",
                                         "en",
                                         "--timeout",
                                         "1000",
                                         "--api-port",
                                         std::to_string(farm_.ports().api),
                                         "--svc-port",
                                         std::to_string(farm_.ports().svc)};
        argv.insert(argv.end(), args.begin(), args.end());
        return test_support::RunProgram(argv, folder_.path());
    }

    TempFolder folder_;
    // Members are destroyed in reverse order, so the farm stops before its temporary folder is
    // removed.
    sim::Farm farm_{sim::FarmOptions::Hermetic()};
};

TEST_F(OpsCli, OperationsPrintTheOperationPaneAndExitByTheOutcome) {
    const std::string a = "127.65.0.1", b = "127.65.0.2";
    Add(a, [](sim::BoardProfile& p, auto&) { p.exec["uptime"] = {"up 2 days", 0}; });
    Add(b, [](sim::BoardProfile& p, auto&) { p.exec["uptime"] = {"up 9 days", 0}; });
    Start();

    CliRun r = Cli({"exec", "uptime", "--all", "127.65.0.1-2"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, a + ":succdeded to exec cmd \nup 2 days\n" + b + ":succdeded to exec cmd \nup 9 days\n");
    EXPECT_NE(r.err.find("This command will be executed  in 2 Machine's system ,are you sure?"), std::string::npos);

    // A low limit of 90 above a high limit of 80 is refused with exit code 1 before any request,
    // as board 0's empty request list shows.
    r = Cli({"safe-temp", "90", "80", a});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("The lowest temperature is too high,please reset it!"), std::string::npos);
    EXPECT_TRUE(farm_.board(0).received().apiRequests.empty());

    r = Cli({"blink", a, "--passes", "2"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // --passes 2 runs the blink twice, so its line appears twice.
    EXPECT_EQ(r.out, a + " starts to blink!\n" + a + " starts to blink!\n");

    // The argument holds a double quote, which would change the JSON command, so it is refused
    // before sending.
    r = Cli({"miner-cmd", "pgasetvoltage", "--arg", "86\", \"command\": \"reboot", a});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("holds a double quote"), std::string::npos);

    EXPECT_EQ(Cli({"dhcp"}).exitCode, 2) << "no devices";
    // Both cases are usage errors with exit code 2: no devices given, and a range whose end (3)
    // lies below its start (9).
    EXPECT_EQ(Cli({"dhcp", "--all", "127.65.0.9-3"}).exitCode, 2) << "an inverted range";
}

TEST_F(OpsCli, RestartFallsBackAndGetLogStaysInItsFolder) {
    const std::string closed = "127.65.1.1";
    Add(closed, [](auto&, sim::Faults& f) { f.svc.closed = true; });
    Start();

    // The board's service port is closed, so restart falls back to the miner API. The JSON logged
    // on stderr must match exactly what the board received.
    CliRun r = Cli({"restart", closed});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find(R"(Exec cmd:{"parameter": "", "command": "restart"})"), std::string::npos) << r.err;
    ASSERT_TRUE(farm_.board(0).WaitForApiRequests(1, 5s));
    EXPECT_EQ(farm_.board(0).received().apiRequests[0], R"({"parameter": "", "command": "restart"})");

    const std::string logs = folder_.File("logs");
    std::filesystem::create_directories(logs);
    // The command line refuses a target that is no address before any step runs (the step's
    // own refusal is tested with the runner).
    r = Cli({"get-log", "../../escape", "--dir", logs});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("not a target (a dotted IPv4 address, optionally =MAC): ../../escape"), std::string::npos);
    // Nothing may be written outside the log folder, and nothing inside it either.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(logs) / "../../escape_log.txt"));
    EXPECT_TRUE(std::filesystem::is_empty(logs));
}

TEST_F(OpsCli, PoolsAndStaticAddress) {
    const std::string ip = "127.65.2.1";
    sim::Board& board = Add(ip);
    Start();

    // The target carries its MAC after "=". Pool 1 gets a URL, worker "acct" and password "x", and
    // "mac" makes the worker sent become "acct." plus the target's MAC. Pools 2 to 4 are disabled
    // and go out as empty entries.
    CliRun r = Cli({"pools", ip + "=0200AABBCCDD", "--pool", "1", "stratum+tcp://p.example:3333", "acct", "x", "mac",
                    "--disable", "2", "--disable", "3", "--disable", "4"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "1 devices' pool  will be set up\n" + ip + ":start to set up\nSuccess number:1，Failure number:0\n");
    ASSERT_TRUE(board.WaitForSvcPackets(1, 5s));
    EXPECT_EQ(
        board.received().svcPackets[0],
        SvcBytes(1, 7,
                 R"({"pools":[{"url":"stratum+tcp://p.example:3333","user":"acct.0200AABBCCDD","pass":"x"},)"
                 R"({"url":"","user":"","pass":""},{"url":"","user":"","pass":""},{"url":"","user":"","pass":""}]})"));
    // The config keeps the worker as typed, without the MAC, and records pool 2 as disabled.
    farm::ConfigStore config(folder_.File("config.ini"));
    EXPECT_EQ(config.ReadPool(1).worker, "acct");
    EXPECT_FALSE(config.ReadPool(2).enabled);

    // An address with ";reboot" appended is refused with exit code 2. It sends nothing, which is
    // why the static-ip packet below is only the board's second.
    r = Cli({"static-ip", ip, "--address", "10.0.1.50;reboot"});
    EXPECT_EQ(r.exitCode, 2);
    r = Cli({"static-ip", ip, "--address", "10.0.1.50"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, ip + " set static ip success, rescan later\n");
    ASSERT_TRUE(board.WaitForSvcPackets(2, 5s));
    EXPECT_EQ(board.received().svcPackets[1],
              SvcBytes(1, 4, "/usr/local/sbin/setnetwork.sh 10.0.1.50 255.255.0.0 127.65.2.1 114.114.114.114"));
}

}  // namespace
