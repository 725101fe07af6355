// rigvane-cli export, import and switch-walk, run as an operator runs them, against simulated
// boards and a real snmpd.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <map>
#include <set>

#include "common/text_codec.h"
#include "farm/ops/list_file.h"
#include "ops_harness.h"
#include "snmpd_agent.h"
#include "support/run_program.h"

namespace {

using namespace ops_test;

using CliRun = test_support::ProgramRun;

// Fixture that runs the built rigvane-cli binary as a child process with the per-test folder
// passed as its run folder, so each test checks only what an operator sees: the exit code and the
// stdout and stderr text.
class ListCli : public ::testing::Test {
protected:
    // Every call is given "--config" with the folder's config.ini ahead of the test's own
    // arguments, so all runs in one test read and write the same config file.
    CliRun Cli(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {std::string(BIN_DIR) + "/rigvane-cli", "--config", folder_.File("config.ini")};
        argv.insert(argv.end(), args.begin(), args.end());
        return test_support::RunProgram(argv, folder_.path());
    }

    // Per-test temporary folder; config.ini, the input lists and the exported files all live here.
    TempFolder folder_;
};

// One aging export of a scan CSV must put the same serial into the output file and into the board,
// and importing that file must give the row back; the end of the test checks the exit codes for
// bad arguments.
TEST_F(ListCli, ExportWritesSerialsAndImportReadsTheListBack) {
    sim::Farm farm(sim::FarmOptions::Hermetic());
    const std::string ip = "127.71.20.1";
    sim::Board& board = farm.AddBoard(ip);
    std::string error;
    ASSERT_TRUE(farm.Start(error)) << error;

    // What `scan --csv` prints: a heading, 25 cells and the painted cells.
    const std::string in = folder_.File("farm.csv"), out = folder_.File("aging.csv");
    // The machine-name cell "R1, S2" is quoted because it holds a comma, and the test later checks
    // that it still reads back as one cell.
    ASSERT_TRUE(common::WriteTextFile(
        in,
        "No.,IPAddr,...,Background\n"
        "1," +
            ip +
            ",1.0.2,老化成功,5H,AABBCC000001,\"R1, S2\",3(1 2 3),76 76 76,QV-J3,Scrypt,Alive,5400.0,TD-1,"
            "60,650,0,0,ABCDEFGHIJK0001,HanQi,,0 ,12.5,,3200,-\n",
        common::FileEncoding::Utf8));
    // "--svc-port" points the CLI at the farm's service port, which is where the board receives
    // the serial (board.state().serialWritten is checked below).
    CliRun r = Cli({"--svc-port", std::to_string(farm.ports().svc), "export", in, out, "--aging"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The success line goes to stderr and names the output path.
    EXPECT_NE(r.err.find("老化结果【" + out + "】导出成功"), std::string::npos) << r.err;
    std::string text;
    ASSERT_TRUE(common::ReadTextFile(out, text));
    const auto records = farm_ops::ListRecords(text);
    ASSERT_EQ(records.size(), 1u);
    // The serial is the cell right after the device columns, at index kDeviceColumnCount.
    const std::string serial = records[0].at(farm::kDeviceColumnCount);
    // Only the first 11 characters are fixed; the rest depends on the date and the counter.
    EXPECT_EQ(serial.substr(0, 11), "RQZ5A0K0547");
    // The device got exactly the serial that the file holds.
    EXPECT_EQ(board.state().serialWritten, serial);
    EXPECT_EQ(records[0].at(farm::kColMachineName), "R1, S2");

    // Importing the exported file as JSON: the quoted name and "total":1 show that the one row
    // came back whole.
    r = Cli({"import", out, "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\"R1, S2\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"total\":1"), std::string::npos) << r.out;

    // A missing output path and a "--row 5" on a one-row list are usage errors and give exit 2; an
    // input file that does not exist gives exit 1 instead.
    EXPECT_EQ(Cli({"export", in}).exitCode, 2);
    EXPECT_EQ(Cli({"export", in, out, "--row", "5"}).exitCode, 2) << "the list has one row";
    EXPECT_EQ(Cli({"import", folder_.File("absent.csv")}).exitCode, 1);
}

// switch-walk against a real snmpd must print only the lines for ports that the switch file names,
// in the form "address port position MAC".
TEST_F(ListCli, SwitchWalkPrintsTheLearnedPorts) {
    const std::string address = "127.71.21.1";
    std::string error;
    snmp_test::SnmpdAgent agent;
    std::uint16_t port = 0;
    // Up to five free UDP ports are tried, because the port FreeUdpPort picks can be taken before
    // snmpd binds it; if all five fail, port stays 0 and the assert below stops the test.
    for (int attempt = 0; attempt < 5 && port == 0; ++attempt) {
        const std::uint16_t candidate = snmp_test::FreeUdpPort();
        // Two forwarding entries, on ports 5 and 48, which are the two ports that the switch file
        // below names.
        if (agent.Start(folder_.path(), address, candidate, {{1, "ee:00:00:00:00:05", 5}, {1, "ee:00:00:00:00:30", 48}},
                        error)) {
            port = candidate;
        }
    }
    ASSERT_NE(port, 0) << error;
    const std::string file = folder_.File("switch.txt");
    // Switch file layout: a "switch:<address>" line, then one "<port>:<position>" line per port.
    ASSERT_TRUE(common::WriteTextFile(file, "switch:" + address + "\n5:R05\n48:UPLINK\n"));

    // The community and the SNMP port come from flags here, since this test's config.ini is empty.
    CliRun r = Cli({"switch-walk", file, "--community", snmp_test::kCommunity, "--snmp-port", std::to_string(port)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Only port 5 is printed, even though port 48 is named too; the MAC comes out in upper case
    // without colons, so "ee:00:00:00:00:05" becomes "EE0000000005".
    EXPECT_EQ(r.out, address + " 5 R05 EE0000000005\n");
    EXPECT_EQ(r.err, "End of MIB\n") << "no MIB file is read, nothing but the walk's own lines";

    // Without "--community", and with no SNMPCOMMUNITY in the config, the run is refused with exit
    // 2 and an error that names the config key.
    r = Cli({"switch-walk", file, "--snmp-port", std::to_string(port)});
    EXPECT_EQ(r.exitCode, 2) << "no community is built in";
    EXPECT_NE(r.err.find("SNMPCOMMUNITY"), std::string::npos);
}

// A scan with a switch configured fills the machine-name cell of a miner that has no name with its
// switch position, and a miner that has a name keeps its own.
TEST_F(ListCli, ScanShowsTheSwitchPositionOfUnnamedMiners) {
    sim::Farm farm(sim::FarmOptions::Hermetic());
    const std::string unnamed = "127.71.22.1", named = "127.71.22.2", switchAddress = "127.71.22.250";
    farm.AddBoard(unnamed);
    // Only the second board gets a device name; the first keeps the default profile.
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
    // The scan takes the community, the switch file and the SNMP port from config.ini: the first
    // two under [COMMON], the port under [NET].
    ASSERT_TRUE(common::WriteTextFile(
        folder_.File("config.ini"), "[COMMON]\nSNMPCOMMUNITY=" + std::string(snmp_test::kCommunity) + "\nSWITCHFILE=" +
                                        switchFile + "\n[NET]\nSNMPPORT=" + std::to_string(port) + "\n"));

    const CliRun r = Cli({"--timeout", "1000", "--api-port", std::to_string(farm.ports().api), "--svc-port",
                          std::to_string(farm.ports().svc), "scan", "127.71.22.1-2", "--csv"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Keyed by IP so the check does not depend on which probe finishes first.
    std::map<std::string, std::string> positions;  // rows arrive in the order the probes end
    for (const auto& fields : farm_ops::ListRecords(r.out))
        positions[fields.at(farm::kColIp)] = fields.at(farm::kColMachineName);
    // The named miner's cell is not its switch position "R01-10", which shows that the name wins.
    EXPECT_EQ(positions, (std::map<std::string, std::string>{{unnamed, "R01-09"}, {named, "QV-J3_00001"}}))
        << "a miner with a name keeps it";
}

// A switch walk that never finishes must be cut at the configured limit, and the scan must still
// print its row.
TEST_F(ListCli, ScanGoesOnAfterASwitchThatNeverEndsItsTable) {
    sim::Farm farm(sim::FarmOptions::Hermetic());
    const std::string ip = "127.71.23.1", switchAddress = "127.71.23.250";
    farm.AddBoard(ip);
    std::string error;
    ASSERT_TRUE(farm.Start(error)) << error;
    snmp_test::SnmpdAgent agent;
    // The agent serves the table through this script, so Start gets no entries of its own.
    agent.UseScript("fdb_endless_pass_persist.py");
    std::uint16_t port = 0;
    for (int attempt = 0; attempt < 5 && port == 0; ++attempt) {
        const std::uint16_t candidate = snmp_test::FreeUdpPort();
        if (agent.Start(folder_.path(), switchAddress, candidate, {}, error)) port = candidate;
    }
    ASSERT_NE(port, 0) << error;
    const std::string switchFile = folder_.File("switch.txt");
    ASSERT_TRUE(common::WriteTextFile(switchFile, "switch:" + switchAddress + "\n7:R01-07\n"));
    // SNMPWALKSECONDS=1 caps the walk at one second, which the stderr line below reports as "cut
    // after 1000 ms".
    ASSERT_TRUE(common::WriteTextFile(folder_.File("config.ini"),
                                      "[COMMON]\nSNMPCOMMUNITY=" + std::string(snmp_test::kCommunity) +
                                          "\nSWITCHFILE=" + switchFile + "\n[NET]\nSNMPPORT=" + std::to_string(port) +
                                          "\nSNMPWALKSECONDS=1\n"));

    const CliRun r = Cli({"--timeout", "1000", "--api-port", std::to_string(farm.ports().api), "--svc-port",
                          std::to_string(farm.ports().svc), "scan", "127.71.23.1-1", "--csv"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("Walk of " + switchAddress + " cut after 1000 ms"), std::string::npos) << r.err;
    const auto records = farm_ops::ListRecords(r.out);
    // After the cut walk the scan still prints exactly its one row.
    ASSERT_EQ(records.size(), 1u) << r.out;
    EXPECT_EQ(records[0].at(farm::kColIp), ip);
}

// A `scan --csv` line of an aged device at `ip` (25 cells, then the painted cells).
std::string AgedLine(int number, const std::string& ip, const std::string& name = "R1") {
    // Builds a scan row with CR LF endings; name is inserted without quotes, so a name that
    // contains a comma would split into two cells.
    return std::to_string(number) + "," + ip + ",1.0.2,老化成功,5H,AABBCC000001," + name +
           ",3(1 2 3),76 76 76,QV-J3,Scrypt,Alive,5400.0,TD-1,60,650,0,0,ABCDEFGHIJK0001,HanQi,,0 ,12.5,,3200,-\r\n";
}

// Returns the serial cell of each data line; an unreadable file gives an empty vector, so a file
// that was never written shows up as zero serials.
std::vector<std::string> SerialsOf(const std::string& path) {
    std::string text;
    std::vector<std::string> serials;
    if (!common::ReadTextFile(path, text)) return serials;
    for (const auto& fields : farm_ops::ListRecords(text)) serials.push_back(fields.at(farm::kDeviceColumnCount));
    return serials;
}

// Counts the board's exec lines that run snupdate.sh, the command a serial write produces
// (list_export_test shows the full line), so the result is the number of serials the board
// received.
std::size_t SerialWrites(const sim::Board& board) {
    std::size_t n = 0;
    for (const std::string& line : board.state().execLines) n += line.find("snupdate.sh") != std::string::npos;
    return n;
}

// Two exports that run at the same time against one config.ini, which holds the serial counter,
// must not hand out the same serial twice, and every serial must reach its device exactly once.
TEST_F(ListCli, TwoExportsAtOnceNeverShareASerial) {
    sim::Farm farm(sim::FarmOptions::Hermetic());
    const std::vector<std::string> ips = {"127.71.24.1", "127.71.24.2", "127.71.24.3"};
    for (const std::string& ip : ips) farm.AddBoard(ip);
    std::string error;
    ASSERT_TRUE(farm.Start(error)) << error;
    // A heading, then 150 aged rows spread over the three boards by n % 3: row 1 goes to .2, row 2
    // to .3, row 3 to .1, and so on.
    std::string list = "No.,IPAddr,...\r\n";
    constexpr int kRows = 150;
    for (int n = 1; n <= kRows; ++n) list += AgedLine(n, ips[static_cast<std::size_t>(n) % ips.size()]);
    const std::string in = folder_.File("farm.csv");
    ASSERT_TRUE(common::WriteTextFile(in, list, common::FileEncoding::Utf8));

    // Two programs, one config.ini: each run in its own scratch folder, at the same time.
    const std::string config = folder_.File("config.ini");
    // Each run works in its own scratch folder and writes its own out.csv, but both read and write
    // the same config.ini.
    auto exportTo = [&](const std::string& name) {
        const std::string scratch = folder_.File(name);
        std::filesystem::create_directory(scratch);
        return test_support::RunProgram(
            {test_support::ProgramPath("rigvane-cli"), "--config", config, "--svc-port",
             std::to_string(farm.ports().svc), "export", in, scratch + "/out.csv", "--aging"},
            scratch);
    };
    // std::launch::async starts each run on its own thread, so the two processes overlap.
    auto first = std::async(std::launch::async, exportTo, "a");
    auto second = std::async(std::launch::async, exportTo, "b");
    const CliRun a = first.get(), b = second.get();
    ASSERT_EQ(a.exitCode, 0) << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.err;

    std::vector<std::string> serials = SerialsOf(folder_.File("a/out.csv"));
    const std::vector<std::string> more = SerialsOf(folder_.File("b/out.csv"));
    ASSERT_EQ(serials.size(), static_cast<std::size_t>(kRows));
    ASSERT_EQ(more.size(), static_cast<std::size_t>(kRows));
    serials.insert(serials.end(), more.begin(), more.end());
    std::set<std::string> unique(serials.begin(), serials.end());
    // 150 + 150 serials, and all 300 must be distinct across the two files.
    EXPECT_EQ(unique.size(), serials.size()) << "two exports handed out the same serial";
    // Every row is aged, so none may come out as NULL.
    EXPECT_EQ(unique.count("NULL"), 0u);
    std::size_t writes = 0;
    for (const std::string& ip : ips) writes += SerialWrites(*farm.Find(ip));
    // The total of the three boards' snupdate.sh runs must equal the 300 serials in the files.
    EXPECT_EQ(writes, serials.size()) << "every serial of the files reached its device, once";
}

// When the serial counter cannot be stored, export must still write the list, with NULL serials,
// and must send nothing to the device.
TEST_F(ListCli, AConfigThatCannotBeWrittenGivesNoSerialAndTouchesNoDevice) {
    sim::Farm farm(sim::FarmOptions::Hermetic());
    const std::string ip = "127.71.25.1";
    sim::Board& board = farm.AddBoard(ip);
    std::string error;
    ASSERT_TRUE(farm.Start(error)) << error;
    const std::string in = folder_.File("farm.csv"), out = folder_.File("aging.csv");
    ASSERT_TRUE(common::WriteTextFile(in, "No.\r\n" + AgedLine(1, ip) + AgedLine(2, ip), common::FileEncoding::Utf8));

    // The operator may read config.ini but not write it (nor its folder); the lock file is
    // there for everyone, so what fails is storing the counter itself.
    const std::string locked = folder_.File("locked");
    std::filesystem::create_directory(locked);
    const std::string config = locked + "/config.ini";
    // A config that already has a counter date and a counter value, so that storing a new counter
    // means writing this file.
    ASSERT_TRUE(common::WriteTextFile(config, "[DATE]\nCOUNT_DATE=2000-01-01\n[SN]\nSN_SERIAL_NUMBER=4\n"));
    ASSERT_TRUE(common::WriteTextFile(config + ".lock", ""));
    namespace fs = std::filesystem;
    // The test folder, the lock file and the input are opened to everyone so that the unprivileged
    // run can reach them.
    fs::permissions(folder_.path(), fs::perms::all);
    fs::permissions(config + ".lock", fs::perms::all);
    fs::permissions(in, fs::perms::all);
    // The folder that holds config.ini can only be read and entered by group and others, so a user
    // other than the owner can read config.ini but cannot replace it or create files beside it.
    fs::permissions(locked, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    std::vector<std::string> argv = {test_support::ProgramPath("rigvane-cli"),
                                     "--config",
                                     config,
                                     "--svc-port",
                                     std::to_string(farm.ports().svc),
                                     "export",
                                     in,
                                     out,
                                     "--aging"};
    // Root passes every permission check, so the CLI is started through setpriv as uid/gid 65534
    // with no extra groups, and the write then fails.
    if (::geteuid() == 0) {
        // Root writes anywhere: the program runs as nobody, as an operator without the right would.
        argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    const CliRun r = test_support::RunProgram(argv, folder_.path());
    // Exit 1, and the error names the config path that could not be written.
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("the serial counter cannot be stored in " + config), std::string::npos) << r.err;
    // Both aged rows are written with NULL instead of a serial.
    EXPECT_EQ(SerialsOf(out), (std::vector<std::string>{"NULL", "NULL"})) << "the list itself is still written";
    EXPECT_EQ(SerialWrites(board), 0u) << "no device got a serial";
}

// When the output file cannot be written, the run must fail and no device may receive a serial.
TEST_F(ListCli, AFileThatFailsLeavesEveryDeviceUntouched) {
    sim::Farm farm(sim::FarmOptions::Hermetic());
    const std::string ip = "127.71.26.1";
    sim::Board& board = farm.AddBoard(ip);
    std::string error;
    ASSERT_TRUE(farm.Start(error)) << error;
    const std::string in = folder_.File("farm.csv");
    ASSERT_TRUE(common::WriteTextFile(in, "No.\r\n" + AgedLine(1, ip) + AgedLine(2, ip) + AgedLine(3, ip),
                                      common::FileEncoding::Utf8));
    // /dev/full can be opened but every write fails, while a path in a folder that does not exist
    // cannot be opened at all; both must give exit 1 and the failure line, and never the success
    // text.
    for (const std::string& target : {std::string("/dev/full"), folder_.File("no/such/folder/out.csv")}) {
        const CliRun r = Cli({"--svc-port", std::to_string(farm.ports().svc), "export", in, target, "--aging"});
        EXPECT_EQ(r.exitCode, 1) << target;
        EXPECT_NE(r.err.find("导出失败，请检查文件是否被占用！"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("导出成功"), std::string::npos) << r.err;
    }
    // Counted after both attempts, so neither attempt may have written a serial to the board.
    EXPECT_EQ(SerialWrites(board), 0u) << "a serial in no file reached a device";
}

// A list that mixes UTF-8 rows, a stray invalid byte and a row in GBK must still give three rows
// with their aging state, their serials and their Chinese names.
TEST_F(ListCli, AMixedUtf8AndGbkListKeepsItsChineseAndItsSerials) {
    sim::Farm farm(sim::FarmOptions::Hermetic());
    const std::string ip = "127.71.27.1";
    farm.AddBoard(ip);
    std::string error;
    ASSERT_TRUE(farm.Start(error)) << error;
    // A UTF-8 list (one name with a stray byte) with a row added in GBK by a spreadsheet.
    const std::string bytes = "No.,IPAddr\r\n" + AgedLine(1, ip, "机架1") + AgedLine(2, ip, "bad\xFFname") +
                              common::Utf8ToGbk(AgedLine(3, ip, "机架3"));
    const std::string in = folder_.File("mixed.csv"), out = folder_.File("aging.csv");
    ASSERT_TRUE(common::WriteFileBytes(in, bytes));
    const CliRun r = Cli({"--svc-port", std::to_string(farm.ports().svc), "export", in, out, "--aging"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string text;
    ASSERT_TRUE(common::ReadTextFile(out, text));
    const auto records = farm_ops::ListRecords(text);
    ASSERT_EQ(records.size(), 3u);
    // Every row keeps its aging text and gets a serial with the fixed "RQZ" start, including the
    // row with the stray byte.
    for (std::size_t n = 0; n < records.size(); ++n) {
        EXPECT_EQ(records[n].at(farm::kColAgingStat), "老化成功") << n;
        EXPECT_EQ(records[n].at(farm::kDeviceColumnCount).substr(0, 3), "RQZ") << n;
    }
    // The Chinese name from the UTF-8 row and the one from the GBK row both read back as the same
    // UTF-8 text; row 2's name is not checked.
    EXPECT_EQ(records[0].at(farm::kColMachineName), "机架1");
    EXPECT_EQ(records[2].at(farm::kColMachineName), "机架3");
}

// A name that starts with "'" followed by something that looks like a formula must pass through
// scan, reading and export unchanged.
TEST_F(ListCli, AFormulaLikeNameComesBackAsItWasThroughScanAndExport) {
    sim::Farm farm(sim::FarmOptions::Hermetic());
    const std::string ip = "127.71.28.1";
    sim::BoardProfile profile = sim::ModelProfile("QV-J3", ip);
    profile.devName = "'=1";
    farm.AddBoard(ip, profile);
    std::string error;
    ASSERT_TRUE(farm.Start(error)) << error;
    const CliRun scan = Cli({"--timeout", "1000", "--api-port", std::to_string(farm.ports().api), "--svc-port",
                             std::to_string(farm.ports().svc), "scan", ip + "-1", "--csv"});
    ASSERT_EQ(scan.exitCode, 0) << scan.err;
    // The scan output holds "''=1": one guard apostrophe in front of the name's own, and reading
    // strips exactly one.
    EXPECT_NE(scan.out.find(",''=1,"), std::string::npos) << "guarded, so one \"'\" comes off on reading: " << scan.out;
    const std::string in = folder_.File("scan.csv"), out = folder_.File("list.csv");
    ASSERT_TRUE(common::WriteFileBytes(in, scan.out));
    auto records = farm_ops::ListRecords(scan.out);
    ASSERT_EQ(records.size(), 1u);
    // Reading the scan output gives the name back exactly as the board reported it.
    EXPECT_EQ(records[0].at(farm::kColMachineName), "'=1");

    // A plain export, with neither "--aging" nor "--svc-port", just rewrites the list.
    ASSERT_EQ(Cli({"export", in, out}).exitCode, 0);
    std::string text;
    ASSERT_TRUE(common::ReadTextFile(out, text));
    records = farm_ops::ListRecords(text);
    ASSERT_EQ(records.size(), 1u);
    // The export guards the name again, so reading its output still gives "'=1".
    EXPECT_EQ(records[0].at(farm::kColMachineName), "'=1") << text;
}

}  // namespace
