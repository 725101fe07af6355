// rigvane-cli api and svc take their ports and time-out from config.ini as every other
// subcommand does; the command line's options override them for the run and are never saved.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/ini_profile.h"
#include "common/unique_fd.h"
#include "sim/farm.h"
#include "support/farm_suite.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

using test_support::ProgramRun;

// Loopback address of the only simulated board; every command in this suite targets it.
constexpr const char* kBoard = "127.75.0.1";

// The farm is shared by the whole suite. Each test gets its own config file and its own refused
// port.
class CliConfigPorts : public test_support::FarmSuite {
protected:
    static void SetUpTestSuite() {
        // Runs once before any test. It adds a single board with the QV-J3 profile at kBoard.
        StartFarm([](sim::Farm& farm) { farm.AddBoard(kBoard, sim::ModelProfile("QV-J3", kBoard)); });
    }
    static void TearDownTestSuite() { StopFarm(); }

    void SetUp() override {
        // Cli passes this path with --config, so the program reads only this test's config.ini.
        config_ = folder_.File("config.ini");
        // A port bound on every address and never listened on: a connect there is refused.
        dead_ = common::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_TRUE(dead_);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        // The zeroed address means any interface and port 0, so the kernel picks a free port. The
        // port stays taken while dead_ is open.
        ASSERT_EQ(::bind(dead_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
        socklen_t len = sizeof addr;
        // Reads back the port the kernel chose.
        ASSERT_EQ(::getsockname(dead_.get(), reinterpret_cast<sockaddr*>(&addr), &len), 0);
        // The port arrives in network byte order and ntohs turns it into the host number written
        // to the config.
        deadPort_ = ntohs(addr.sin_port);
    }

    // Stores the API port, the service port and a time-out of 1000 in the config. A failed ASSERT
    // returns only from this helper, not from the calling test.
    void WriteConfig(int apiPort, int svcPort) {
        common::IniProfile ini(config_);
        ASSERT_TRUE(ini.WriteString("COMMON", "LISTENPORT", std::to_string(apiPort)));
        ASSERT_TRUE(ini.WriteString("COMMON", "TIMEOUT", "1000"));
        ASSERT_TRUE(ini.WriteString("NET", "SVCPORT", std::to_string(svcPort)));
    }

    // Reads the raw bytes, so comparing two snapshots catches any change at all, line ends
    // included.
    std::string ConfigText() const {
        std::ifstream in(config_, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Arguments are plain words separated by blanks.
    ProgramRun Cli(const std::string& args) {
        // --config comes first; the global options and the subcommand in args follow it.
        std::vector<std::string> argv = {test_support::ProgramPath("rigvane-cli"), "--config", config_};
        std::istringstream words(args);
        // Splitting on blanks means no argument may contain a space.
        for (std::string w; words >> w;) argv.push_back(w);
        return test_support::RunProgram(argv, folder_.path());
    }

    test_support::TempFolder folder_{"cli_config_ports"};
    std::string config_;
    common::UniqueFd dead_;
    int deadPort_ = 0;
};

TEST_F(CliConfigPorts, ApiAndSvcUseThePortsOfTheConfig) {
    // Only the config names the farm's real ports; no port option is given.
    WriteConfig(farm().ports().api, farm().ports().svc);

    const ProgramRun api = Cli(std::string("api ") + kBoard + " summary");
    EXPECT_EQ(api.exitCode, 0) << api.err;
    // The quoted key shows the API reply was printed as JSON text.
    EXPECT_NE(api.out.find("\"SUMMARY\""), std::string::npos) << api.out;

    const ProgramRun svc = Cli(std::string("svc ") + kBoard + " devname");
    EXPECT_EQ(svc.exitCode, 0) << svc.err;
    EXPECT_NE(svc.out.find("mac: "), std::string::npos) << svc.out;
}

TEST_F(CliConfigPorts, OptionsOverrideTheConfigWithoutSavingIt) {
    // Both stored ports point at the refused port, so any success below must come from the
    // options.
    WriteConfig(deadPort_, deadPort_);
    // Snapshot taken before any run, to prove later that nothing was written back.
    const std::string stored = ConfigText();

    // The stored ports lead nowhere: without the options both fail.
    EXPECT_NE(Cli(std::string("api ") + kBoard + " summary").exitCode, 0);
    EXPECT_NE(Cli(std::string("svc ") + kBoard + " devname").exitCode, 0);

    // The options stand before the subcommand. The trailing blank keeps the next word separate.
    // --timeout 300 replaces the stored 1000 for these runs.
    const std::string ports = "--api-port " + std::to_string(farm().ports().api) + " --svc-port " +
                              std::to_string(farm().ports().svc) + " --timeout 300 ";
    const ProgramRun api = Cli(ports + "api " + kBoard + " summary");
    EXPECT_EQ(api.exitCode, 0) << api.err;
    const ProgramRun svc = Cli(ports + "svc " + kBoard + " devname");
    EXPECT_EQ(svc.exitCode, 0) << svc.err;
    // A third command on the same options checks that restart also goes through the overridden
    // service port.
    const ProgramRun restart = Cli(ports + "svc " + kBoard + " restart");
    EXPECT_EQ(restart.exitCode, 0) << restart.err;
    EXPECT_NE(restart.out.find("through the command service"), std::string::npos) << restart.out;

    // Byte-for-byte equal to the snapshot, so none of the three overridden runs saved its values.
    EXPECT_EQ(ConfigText(), stored) << "the command line's values are never written to config.ini";
}

}  // namespace
