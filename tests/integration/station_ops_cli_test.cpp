// scoutrel-cli op and pool-files against simulated boards on loopback: the lines the window's
// pane would show, the exit codes, and the files written.
#include <filesystem>

#include "scoutrel_cli_harness.h"
#include "sim/farm.h"

namespace {

using scoutrel_cli_test::CliRun;

// Runs its own farm of two boards in place of the harness's boards, so StartFarm must be called
// before Op; boards report to stationPort_, the same port Op passes as --station-udp-port.
class StationOpsCli : public scoutrel_cli_test::ScoutrelCli {
protected:
    // Boards on loopback with system-chosen board ports and management datagrams enabled, so op
    // commands that go through the management channel, such as pools, reach the simulated boards.
    void StartFarm() {
        sim::FarmOptions options = sim::FarmOptions::Hermetic();
        options.mgmt = true;
        options.ports.boardUdp = 0;
        options.ports.stationUdp = stationPort_;
        options.ports.broadcast = scoutrel_cli_test::kBroadcast;
        farm_ = std::make_unique<sim::Farm>(options);
        // The summary's "MHS av" of 99.5 is what the hashrate line prints as 99.500000Mh/s.
        sim::BoardProfile good = sim::ModelProfile("QV-J3", "127.48.0.1");
        good.summaryRaw = {{"MHS av", "99.5"}};
        farm_->AddBoard("127.48.0.1", good);
        // This board refuses API connections, which gives the run its one failed board and exit
        // code 1.
        sim::Faults closed;
        closed.api.closed = true;
        farm_->AddBoard("127.48.0.2", sim::ModelProfile("QV-J3", "127.48.0.2"), closed);
        std::string error;
        ASSERT_TRUE(farm_->Start(error)) << error;
    }
    // The farm's sockets are closed before the base fixture cleans up its own state.
    void TearDown() override {
        farm_.reset();
        ScoutrelCli::TearDown();
    }
    // The farm's ports in place of the harness's own boards.
    CliRun Op(const std::string& args) {
        // Everything after "op" comes from args, so the common options always stand before the
        // subcommand.
        std::vector<std::string> argv = {test_support::ProgramPath("scoutrel-cli"),
                                         "--config",
                                         ConfigPath(),
                                         "--timeout",
                                         "500",
                                         "--api-port",
                                         std::to_string(farm_->ports().api),
                                         "--board-udp-port",
                                         std::to_string(farm_->ports().boardUdp),
                                         "--station-udp-port",
                                         std::to_string(stationPort_),
                                         "--broadcast",
                                         scoutrel_cli_test::kBroadcast,
                                         "op"};
        // Args are split on whitespace, so no single argument can contain a space.
        std::istringstream words(args);
        for (std::string w; words >> w;) argv.push_back(w);
        return test_support::RunProgram(argv, dir_.string());
    }

    std::unique_ptr<sim::Farm> farm_;
};

TEST_F(StationOpsCli, OperationsPrintThePanesLines) {
    StartFarm();
    // One board refuses the connection: the run goes on, and the exit code tells of it.
    CliRun run = Op("hashrate all");
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("1 board(s) failed"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("127.48.0.1\t99.500000Mh/s\r\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("请确认设备127.48.0.2已经打开并监听相应端口！\r\n"), std::string::npos) << run.out;

    // Low above high is refused before any board is asked: only the error on stderr, nothing on
    // stdout, exit 1.
    run = Op("safe-temp 72 67 all");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "低温大于高温请重设\n");
    EXPECT_EQ(run.out, "");

    // Equal limits pass, and the board receives them as "low,high".
    run = Op("safe-temp 72 72 " + sim::MacForAddress("127.48.0.1"));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(farm_->Find("127.48.0.1")->received().apiRequests.back(),
              R"({"parameter": "72,72", "command": "pgasetwarnsafe"})");

    // The static address command is refused with exit 1 and the message alone on stderr.
    run = Op("miner-cmd pgasetstaticipparam --param 10.0.0.9 " + sim::MacForAddress("127.48.0.1"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "多个设备不能设置为相同的IP！\n");

    // A missing temperature is a usage error, exit 2.
    EXPECT_EQ(Op("safe-temp 72 all").exitCode, 2);
}

TEST_F(StationOpsCli, PoolsFromTheConfigAreSentWithTheAddressSuffix) {
    {
        std::ofstream config(ConfigPath(), std::ios::binary);
        config << "[POOLS]\r\nURL1=stratum+tcp://p.example:9560\r\nWORKER1=w\r\nTYPE1=0\r\n";
    }
    StartFarm();
    CliRun run = Op("pools " + sim::MacForAddress("127.48.0.1") + " --disable 2 --disable 3 --disable 4");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("矿池配置成功1个，失败0个\r\n"), std::string::npos) << run.out;
    EXPECT_EQ(farm_->mgmt()->PoolsJson("127.48.0.1"),
              R"({"pools":[{"url":"stratum+tcp://p.example:9560","user":"w.127x48x0x1","pass":"x"},)"
              R"({"url":"","user":"","pass":""},{"url":"","user":"","pass":""},{"url":"","user":"","pass":""}]})");
}

TEST_F(StationOpsCli, PoolFilesFromATemplate) {
    // Start comes from the base fixture and starts only its own boards, which this test never
    // contacts.
    Start();  // no board is asked; the common options only need a port
    const std::filesystem::path out = dir_ / "out";
    std::filesystem::create_directories(out);
    // The template does not exist yet: an error, exit 1, and nothing written to out.
    CliRun run = Cli("pool-files " + (dir_ / "cgminer.conf.xtc").string() + " " + out.string());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "请检查模板文件cgminer.conf.xtc是否存在\n");
    EXPECT_TRUE(std::filesystem::is_empty(out));
    // A device file is not accepted as a text template, and again nothing is written.
    run = Cli("pool-files /dev/zero " + out.string());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "模板文件cgminer.conf.xtc不是文本文件，未生成配置文件\n");
    EXPECT_TRUE(std::filesystem::is_empty(out));
    {
        std::ofstream t(dir_ / "cgminer.conf.xtc", std::ios::binary);
        t << "0123456789";
        std::ofstream config(ConfigPath(), std::ios::binary);
        config << "[POOLFILE]\r\nURLA=stratum+tcp://a.example:8888\r\nWORKERA=wa\r\n";
    }
    run = Cli("pool-files " + (dir_ / "cgminer.conf.xtc").string() + " " + out.string());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "生成成功！\n");
    // 120 files are generated, and file N carries the worker with ".N" appended: file 7 holds
    // "wa.7".
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 120);
    std::ifstream seven(out / "cgminer.conf7.xtc", std::ios::binary);
    std::stringstream text;
    text << seven.rdbuf();
    EXPECT_NE(text.str().find("\"url\":\"stratum+tcp://a.example:8888\",\n\"user\":\"wa.7\",\n"), std::string::npos);
}

}  // namespace
