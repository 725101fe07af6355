// rigvane-cli export, import and switch-walk, run as an operator runs them, against simulated
// boards and a real snmpd.
#include <map>

#include "common/text_codec.h"
#include "farm/ops/list_file.h"
#include "ops_harness.h"
#include "snmpd_agent.h"
#include "support/run_program.h"

namespace {

using namespace ops_test;

using CliRun = test_support::ProgramRun;

class ListCli : public ::testing::Test {
protected:
    CliRun Cli(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {std::string(BIN_DIR) + "/rigvane-cli", "--config", folder_.File("config.ini")};
        argv.insert(argv.end(), args.begin(), args.end());
        return test_support::RunProgram(argv, folder_.path());
    }

    TempFolder folder_;
};

TEST_F(ListCli, ExportWritesSerialsAndImportReadsTheListBack) {
    sim::Farm farm(sim::FarmOptions::Hermetic());
    const std::string ip = "127.71.20.1";
    sim::Board& board = farm.AddBoard(ip);
    std::string error;
    ASSERT_TRUE(farm.Start(error)) << error;

    // What `scan --csv` prints: a heading, 25 cells and the painted cells.
    const std::string in = folder_.File("farm.csv"), out = folder_.File("aging.csv");
    ASSERT_TRUE(common::WriteTextFile(
        in,
        "No.,IPAddr,...,Background\n"
        "1," + ip + ",1.0.2,老化成功,5H,AABBCC000001,\"R1, S2\",3(1 2 3),76 76 76,QV-J3,Scrypt,Alive,5400.0,TD-1,"
        "60,650,0,0,ABCDEFGHIJK0001,HanQi,,0 ,12.5,,3200,-\n",
        common::FileEncoding::Utf8));
    CliRun r = Cli({"--svc-port", std::to_string(farm.ports().svc), "export", in, out, "--aging"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("老化结果【" + out + "】导出成功"), std::string::npos) << r.err;
    std::string text;
    ASSERT_TRUE(common::ReadTextFile(out, text));
    const auto records = farm_ops::ListRecords(text);
    ASSERT_EQ(records.size(), 1u);
    const std::string serial = records[0].at(farm::kDeviceColumnCount);
    EXPECT_EQ(serial.substr(0, 11), "RQZ5A0K0547");
    EXPECT_EQ(board.state().serialWritten, serial);
    EXPECT_EQ(records[0].at(farm::kColMachineName), "R1, S2");

    r = Cli({"import", out, "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\"R1, S2\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"total\":1"), std::string::npos) << r.out;

    EXPECT_EQ(Cli({"export", in}).exitCode, 2);
    EXPECT_EQ(Cli({"export", in, out, "--row", "5"}).exitCode, 2) << "the list has one row";
    EXPECT_EQ(Cli({"import", folder_.File("absent.csv")}).exitCode, 1);
}

TEST_F(ListCli, SwitchWalkPrintsTheLearnedPorts) {
    const std::string address = "127.71.21.1";
    std::string error;
    snmp_test::SnmpdAgent agent;
    std::uint16_t port = 0;
    for (int attempt = 0; attempt < 5 && port == 0; ++attempt) {
        const std::uint16_t candidate = snmp_test::FreeUdpPort();
        if (agent.Start(folder_.path(), address, candidate, {{1, "ee:00:00:00:00:05", 5}, {1, "ee:00:00:00:00:30", 48}},
                        error)) {
            port = candidate;
        }
    }
    ASSERT_NE(port, 0) << error;
    const std::string file = folder_.File("switch.txt");
    ASSERT_TRUE(common::WriteTextFile(file, "switch:" + address + "\n5:R05\n48:UPLINK\n"));

    CliRun r = Cli({"switch-walk", file, "--community", snmp_test::kCommunity, "--snmp-port", std::to_string(port)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, address + " 5 R05 EE0000000005\n");
    EXPECT_EQ(r.err, "End of MIB\n") << "no MIB file is read, nothing but the walk's own lines";

    r = Cli({"switch-walk", file, "--snmp-port", std::to_string(port)});
    EXPECT_EQ(r.exitCode, 2) << "no community is built in";
    EXPECT_NE(r.err.find("SNMPCOMMUNITY"), std::string::npos);
}

TEST_F(ListCli, ScanShowsTheSwitchPositionOfUnnamedMiners) {
    sim::Farm farm(sim::FarmOptions::Hermetic());
    const std::string unnamed = "127.71.22.1", named = "127.71.22.2", switchAddress = "127.71.22.250";
    farm.AddBoard(unnamed);
    sim::BoardProfile withName = sim::ModelProfile("QV-J3", named);
    withName.devName = "QV-J3x00001";
    farm.AddBoard(named, withName);
    std::string error;
    ASSERT_TRUE(farm.Start(error)) << error;

    // Both miners hang on the switch; the file names their ports' positions.
    auto colons = [](const std::string& mac) {
        std::string out;
        for (std::size_t i = 0; i < mac.size(); i += 2) out += (i ? ":" : "") + mac.substr(i, 2);
        return out;
    };
    snmp_test::SnmpdAgent agent;
    std::uint16_t port = 0;
    for (int attempt = 0; attempt < 5 && port == 0; ++attempt) {
        const std::uint16_t candidate = snmp_test::FreeUdpPort();
        if (agent.Start(folder_.path(), switchAddress, candidate,
                        {{1, colons(sim::MacForAddress(unnamed)), 9}, {1, colons(sim::MacForAddress(named)), 10}},
                        error)) {
            port = candidate;
        }
    }
    ASSERT_NE(port, 0) << error;
    const std::string switchFile = folder_.File("switch.txt");
    ASSERT_TRUE(common::WriteTextFile(switchFile, "switch:" + switchAddress + "\n9:R01-09\n10:R01-10\n"));
    ASSERT_TRUE(common::WriteTextFile(folder_.File("config.ini"),
                                      "[COMMON]\nSNMPCOMMUNITY=" + std::string(snmp_test::kCommunity) +
                                          "\nSWITCHFILE=" + switchFile + "\n[NET]\nSNMPPORT=" + std::to_string(port) + "\n"));

    const CliRun r = Cli({"--timeout", "1000", "--api-port", std::to_string(farm.ports().api), "--svc-port",
                          std::to_string(farm.ports().svc), "scan", "127.71.22.1-2", "--csv"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::map<std::string, std::string> positions;  // rows arrive in the order the probes end
    for (const auto& fields : farm_ops::ListRecords(r.out)) positions[fields.at(farm::kColIp)] = fields.at(farm::kColMachineName);
    EXPECT_EQ(positions, (std::map<std::string, std::string>{{unnamed, "R01-09"}, {named, "QV-J3_00001"}}))
        << "a miner with a name keeps it";
}

TEST_F(ListCli, ScanGoesOnAfterASwitchThatNeverEndsItsTable) {
    sim::Farm farm(sim::FarmOptions::Hermetic());
    const std::string ip = "127.71.23.1", switchAddress = "127.71.23.250";
    farm.AddBoard(ip);
    std::string error;
    ASSERT_TRUE(farm.Start(error)) << error;
    snmp_test::SnmpdAgent agent;
    agent.UseScript("fdb_endless_pass_persist.py");
    std::uint16_t port = 0;
    for (int attempt = 0; attempt < 5 && port == 0; ++attempt) {
        const std::uint16_t candidate = snmp_test::FreeUdpPort();
        if (agent.Start(folder_.path(), switchAddress, candidate, {}, error)) port = candidate;
    }
    ASSERT_NE(port, 0) << error;
    const std::string switchFile = folder_.File("switch.txt");
    ASSERT_TRUE(common::WriteTextFile(switchFile, "switch:" + switchAddress + "\n7:R01-07\n"));
    ASSERT_TRUE(common::WriteTextFile(folder_.File("config.ini"),
                                      "[COMMON]\nSNMPCOMMUNITY=" + std::string(snmp_test::kCommunity) +
                                          "\nSWITCHFILE=" + switchFile + "\n[NET]\nSNMPPORT=" + std::to_string(port) +
                                          "\nSNMPWALKSECONDS=1\n"));

    const CliRun r = Cli({"--timeout", "1000", "--api-port", std::to_string(farm.ports().api), "--svc-port",
                          std::to_string(farm.ports().svc), "scan", "127.71.23.1-1", "--csv"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("Walk of " + switchAddress + " cut after 1000 ms"), std::string::npos) << r.err;
    const auto records = farm_ops::ListRecords(r.out);
    ASSERT_EQ(records.size(), 1u) << r.out;
    EXPECT_EQ(records[0].at(farm::kColIp), ip);
}

}  // namespace
