// rigvane-cli upgrade and package-name, run as an operator runs them, against simulated boards.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "firmware_harness.h"
#include "link/package_transfer.h"
#include "ops_harness.h"
#include "support/run_program.h"

namespace {

using namespace ops_test;
using CliRun = test_support::ProgramRun;

class UpgradeCli : public ::testing::Test {
protected:
    void SetUp() override {
        const char* versions[] = {"2.1.2", "2.1.3", "2.2.0"};
        for (int i = 0; i < 3; ++i) {
            const std::string ip = "127.46.0." + std::to_string(i + 1);
            sim::BoardProfile p = sim::ModelProfile("QV-J3", ip);
            p.version = versions[i];
            sim::Faults f;
            f.refuseUpgrade = i == 1;
            farm_.AddBoard(ip, p, f);
        }
        std::string error;
        ASSERT_TRUE(farm_.Start(error)) << error;
    }
    // Puts the common options before each subcommand: the temporary config, English messages, a
    // 1000 timeout and the farm's three ports. This makes the CLI reach the simulated boards
    // instead of the default ports.
    CliRun Cli(std::vector<std::string> args) {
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
                                         std::to_string(farm_.ports().svc),
                                         "--transfer-port",
                                         std::to_string(farm_.ports().transfer)};
        argv.insert(argv.end(), args.begin(), args.end());
        return test_support::RunProgram(argv, folder_.path());
    }

    TempFolder folder_;
    sim::Farm farm_{sim::FarmOptions::Hermetic()};
};

TEST_F(UpgradeCli, PackageNameGivesTheNameThatPassesTheCheck) {
    const CliRun r = Cli({"package-name", "/srv/fw/V2.1.3.tar.gz"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Only the first line of output is taken as the name.
    const std::string name = r.out.substr(0, r.out.find('\n'));
    // "/srv/fw/V2.1.3.tar.gz" must give a name starting with "V2.1.3-". The rest of the name is
    // judged by CheckPackageName itself.
    EXPECT_EQ(name.substr(0, 7), "V2.1.3-");
    EXPECT_TRUE(devlink::CheckPackageName("/srv/fw/" + name).accepted) << name;
    // A name that carries a code already is named from its stem.
    EXPECT_EQ(Cli({"package-name", name}).out, name + "\n");
    // A missing path argument gives exit code 2, which differs from the 1 used for failed
    // upgrades.
    EXPECT_EQ(Cli({"package-name"}).exitCode, 2);
}

TEST_F(UpgradeCli, UpgradeCountsEachDeviceAndDrawsItsProgress) {
    const std::string package =
        firmware_test::MakePackage(folder_.File(devlink::CheckedPackageFileName("V2.1.3")), 200000);
    const CliRun r = Cli({"upgrade", package, "--range", "127.46.0.1-3"});
    // Exit code 1 is expected because exactly one of the three boards fails.
    EXPECT_EQ(r.exitCode, 1) << "one device refused";
    EXPECT_NE(r.out.find("2 Devices Success and 1 Failure!"), std::string::npos) << r.out;
    // The progress percentage and the per-device failure lines are read from stderr, while the
    // summary comes from stdout.
    EXPECT_NE(r.err.find("100%"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("127.46.0.2      version refused"), std::string::npos) << r.err;
    // Boards 0 and 2 each received exactly one push. Board 1 refused, so it is not checked here.
    EXPECT_EQ(farm_.board(0).received().pushes.size(), 1u);
    EXPECT_EQ(farm_.board(2).received().pushes.size(), 1u);
}

TEST_F(UpgradeCli, AutoUpgradesOnlyOlderDevices) {
    const std::string package =
        firmware_test::MakePackage(folder_.File(devlink::CheckedPackageFileName("V2.1.3")), 5000);
    // With --auto, only board 0 (2.1.2) is older than the 2.1.3 package. Board 1 (equal) and board
    // 2 (newer) count as not upgraded, giving total 3, 2 skipped, 1 success. The expected text is
    // matched exactly as the program prints it.
    const CliRun r = Cli({"upgrade", package, "127.46.0.1", "127.46.0.2", "127.46.0.3", "--auto"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("total:3 not upgrade 2 upgrade sucess 1,fail 0"), std::string::npos) << r.out;
    EXPECT_EQ(farm_.board(0).received().pushes.size(), 1u);
    EXPECT_EQ(farm_.board(2).received().pushes.size(), 0u);
}

TEST_F(UpgradeCli, WronglyNamedPackageIsRefused) {
    // A hand-written code suffix does not pass the name check, so the upgrade stops before any
    // device is contacted.
    const std::string package = firmware_test::MakePackage(folder_.File("V2.1.3-0123456789a1.tar.gz"), 5000);
    const CliRun r = Cli({"upgrade", package, "127.46.0.1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(devlink::kPackageNameRefused.en), std::string::npos) << r.err;
    // Zero service connections shows the refusal happened before the board was reached.
    EXPECT_EQ(farm_.board(0).received().svcConnections, 0);
}

// A FIFO carrying a package's name is refused at once instead of holding the push for ever.
TEST_F(UpgradeCli, FifoIsNoPackage) {
    // The FIFO gets a name that passes the check, so only its file type can cause the refusal.
    const std::string fifo = folder_.File(devlink::CheckedPackageFileName("V2.1.3"));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Both the plain upgrade path and the --auto path are run against the same FIFO.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"upgrade", fifo, "127.46.0.1"},
                                                 std::vector<std::string>{"upgrade", fifo, "127.46.0.1", "--auto"}}) {
        const CliRun r = Cli(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("Please check if there's a update package which really exists or be readable"),
                  std::string::npos)
            << r.err;
        // The board's record is not cleared between the two runs, so zero here covers both of
        // them.
        EXPECT_EQ(farm_.board(0).received().pushes.size(), 0u);
    }
}

}  // namespace
