// scoutrel-cli search and cmd, run as an operator runs them, against boards on loopback.
#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "link/dev_package.h"
#include "scoutrel_cli_harness.h"

namespace {

using scoutrel_cli_test::CliRun;
using scoutrel_cli_test::ScoutrelCli;

TEST_F(ScoutrelCli, SearchListsTheBoardsInTheStationsColumns) {
    sim::MgmtProfile a;
    a.mac = "0011223344D1";
    a.version = "v3.1";
    a.hostName = "rack-1";
    // 90061 seconds is 86400 + 3600 + 60 + 1, which the listing shows as the run time 1D01H01M01S
    // in both rows.
    a.runSeconds = 90061;
    a.temperature = 61;
    // b starts as a copy of a, so the two boards differ only in MAC and account, and their rows
    // differ only in MAC and address.
    sim::MgmtProfile b = a;
    b.mac = "0011223344D2";
    b.account = "bob";
    boards_->AddBoard("127.0.5.2", &a);
    boards_->AddBoard("127.0.5.3", &b);
    Start();

    // --lang en selects the English column headers checked below, and --csv prints one
    // comma-separated row per board after the header.
    CliRun run = Cli("--lang en --timeout 500 search --csv");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::istringstream lines(run.out);
    std::string header, first, second;
    std::getline(lines, header);
    EXPECT_EQ(header, "Index,IP Addr,SubMask,DefaultGW,MAC Addr,Run Time,Temperature,Version,Host Name");
    std::getline(lines, first);
    std::getline(lines, second);
    // Each row is cut at its first comma, dropping the Index column, and the rows are compared as
    // a set, so the test holds whichever board answers first.
    std::set<std::string> rows{first.substr(first.find(',')), second.substr(second.find(','))};
    EXPECT_EQ(rows,
              (std::set<std::string>{",127.0.5.2,255.255.255.0,127.0.5.1,0011223344D1,1D01H01M01S,61,v3.1,rack-1",
                                     ",127.0.5.3,255.255.255.0,127.0.5.1,0011223344D2,1D01H01M01S,61,v3.1,rack-1"}));

    // Only the board whose account is bob answers a search by account, so D2 is listed and D1 is
    // not.
    run = Cli("--timeout 500 search --account bob --csv");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("0011223344D2"), std::string::npos);
    EXPECT_EQ(run.out.find("0011223344D1"), std::string::npos);
}

TEST_F(ScoutrelCli, CommandPrintsItsReportOrTheTimeOut) {
    sim::MgmtProfile a;
    a.mac = "0011223344D1";
    a.execOutputs["cat /etc/hostname"] = {0, "rack-1"};
    boards_->AddBoard("127.0.5.2", &a);
    Start();

    // The MAC is given in lower case, yet the report line prints it in upper case, followed by the
    // command code and the result.
    CliRun run = Cli("cmd 0011223344d1 exec cat /etc/hostname");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "0011223344D1 CMD_EXECUTE result 0\nrack-1\n");

    // Addressed to all boards, the report line names its board by IP; 31 is binary 11111, matching
    // the five ports listed.
    run = Cli("--timeout 500 cmd all uart");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "127.0.5.2 CMD_UARTTest result 31 ports 1 2 3 4 5\n");

    // No board has this MAC, so no report comes; the CLI prints the timeout with the given
    // milliseconds and exits with 1.
    run = Cli("--timeout 300 cmd AABBCCDDEEFF led");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "no report within 300 ms\n");

    // A 464-character command is refused before anything is sent: exit code 2 and the length
    // message on standard error.
    run = Cli("cmd 0011223344D1 exec " + std::string(464, 'x'));
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("命令长度超限制！"), std::string::npos);
}

// Another board's reports of the same code, and a flood of them, sent straight at the
// station's port while the program waits.
class ReportFlood {
public:
    ReportFlood(uint16_t stationPort, const std::string& target, int count) {
        // The thread captures its arguments by value, so the caller's target string need not
        // outlive the constructor.
        thread_ = std::thread([this, stationPort, target, count] {
            common::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(stationPort);
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const devlink::Bytes report = devlink::BuildReport(target, devlink::CMD_LedTest, 0);
            // A negative count sends until the destructor sets stop_; otherwise it stops after
            // count reports.
            for (int sent = 0; !stop_.load() && (count < 0 || sent < count); ++sent) {
                ::sendto(fd.get(), report.data(), report.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
                // Paced so the program's receive buffer is not the limit being measured.
                if (sent % 64 == 63) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~ReportFlood() {
        // stop_ must be set before the join, or a flood with a negative count would never end and
        // the join would hang.
        stop_.store(true);
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The flood carries LedTest reports for D2 while the CLI waits for D1's; since no board answers,
// the only correct outcome is the timeout, showing that other targets' reports do not end the
// wait.
TEST_F(ScoutrelCli, CommandWaitsOnlyForTheBoardItAddressed) {
    Start();
    ReportFlood other(stationPort_, "0011223344D2", -1);
    const CliRun run = Cli("--timeout 800 cmd 0011223344D1 led");
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_EQ(run.out, "no report within 800 ms\n");
}

TEST_F(ScoutrelCli, AFloodOfReportsKeepsABoundedNumber) {
    Start();
    // Reports addressed to every board arrive without pause during the whole 3000 ms that "cmd
    // all" collects.
    ReportFlood flood(stationPort_, "FFFFFFFFFFFF", -1);
    const CliRun run = Cli("--timeout 3000 cmd all led");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::size_t lines = 0;
    for (char c : run.out) lines += c == '\n';
    // However many reports arrive, the printed lines stay at or below 10000, while at least one is
    // kept.
    EXPECT_LE(lines, 10000u);
    EXPECT_GT(lines, 0u);
}

}  // namespace
