// scoutrel-cli test, e2-write and e2-read against simulated boards.
#include <algorithm>

#include "scoutrel_cli_harness.h"

namespace {

using scoutrel_cli_test::CliRun;
using scoutrel_cli_test::ScoutrelCli;

TEST_F(ScoutrelCli, BoardAndPortTestsPrintTheStationsLines) {
    sim::MgmtProfile a;
    a.mac = "0011223344E1";
    a.uartMask = 0x07;
    a.boardTest = {1, 0x1387, 126, 0, 45.5f, 1};
    a.miniTest = {1, 0xFD, 72, 0};
    a.silentCodes = {devlink::CMD_LedTest};
    boards_->AddBoard("127.0.14.2", &a);
    Start();
    {
        std::ofstream config(ConfigPath(), std::ios::binary);
        config << "[1387]\r\nCOUNT=1\r\nDEV0=126\r\n";
    }

    // The only board that answers is the one tested.
    CliRun run = Cli("--timeout 500 test board");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "单板连通性测试成功\r\n芯片类型：1387 芯片数量：126[126] 温度：45.50\r\n");

    run = Cli("test uart 0011223344e1");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "串口测试结束3个串口正常\r\nports 1 2 3\n");

    run = Cli("test mini 0011223344E1");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "测试异常\r\nchip通信异常\r\n芯片数量72\r\n");

    run = Cli("--timeout 300 test led 0011223344E1");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("LED灯测试失败"), std::string::npos);
    // A board that does not answer the search is not tested at all.
    run = Cli("--timeout 300 test led AABBCCDDEEFF");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("no board with MAC AABBCCDDEEFF"), std::string::npos) << run.err;

    EXPECT_EQ(Cli("test uart all").exitCode, 2);
}

TEST_F(ScoutrelCli, SerialCodeIsWrittenReadBackAndReadAgain) {
    sim::MgmtProfile a;
    a.mac = "0011223344E2";
    boards_->AddBoard("127.0.14.3", &a);
    Start();

    CliRun run = Cli("e2-write RQZ015554400147 TNBNEUL7011BIN40325-94 --mac 0011223344E2");
    EXPECT_EQ(run.exitCode, 0) << run.err << run.out;
    EXPECT_NE(run.out.find("RQZ015554400147 TNBNEUL7011BIN40325-94 ["), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("]写E2成功\r\n40014770114032594 ["), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("]读E2成功\r\n"), std::string::npos) << run.out;

    run = Cli("e2-read --mac 0011223344E2 --expect 40014770114032594");
    EXPECT_EQ(run.exitCode, 0) << run.out;
    // Without what was written, the read-back is a mismatch, as after a restart of the station.
    run = Cli("e2-read --mac 0011223344E2");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("与上次写入<>不一致"), std::string::npos) << run.out;

    run = Cli("e2-write RQZ015554400147 TNBNEUL7011BIN00325-94 --mac 0011223344E2");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "00325错误\r\nSN码未写入\r\n");
    // A board that never answers the search is not written.
    run = Cli("--timeout 300 e2-write RQZ015554400147 TNBNEUL7011BIN40325-94 --mac AABBCCDDEEFF");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("no board with MAC AABBCCDDEEFF"), std::string::npos) << run.err;
    run = Cli("e2-write RQZ01 TNBNEUL7011BIN40325-94 --mac 0011223344E2");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("请检查二维码长度"), std::string::npos);
}

TEST_F(ScoutrelCli, AnotherBoardsReportsNeverVerifyTheSilentBoard) {
    // A takes the write and never reports; B answers every command, A's included, from its own
    // address, with reports that name A.
    sim::MgmtProfile a, b;
    a.mac = "0011223344E7";
    a.silentCodes = {devlink::CMD_WriteE2, devlink::CMD_ReadE2, devlink::CMD_BoardTest};
    b.mac = "0011223344E8";
    b.answersAnyTarget = true;
    boards_->AddBoard("127.0.14.7", &a);
    boards_->AddBoard("127.0.14.8", &b);
    Start();
    CliRun run = Cli("e2-write RQZ015554400147 TNBNEUL7011BIN40325-94 --mac 0011223344E7");
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_EQ(run.out.find("写E2成功"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("读E2成功"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("为127.0.14.7写E2超时"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("忽略非预期的报告：命令9 目标0011223344E7 来自127.0.14.8"), std::string::npos) << run.out;

    // The same for a board test.
    run = Cli("test board 0011223344E7");
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_EQ(run.out.find("单板连通性测试成功"), std::string::npos) << run.out;
}

TEST_F(ScoutrelCli, BoardTextsReachTheTerminalEscaped) {
    sim::MgmtProfile a;
    a.mac = "0011223344E9";
    a.hostName = "evil\x1b]0;pwned\x07\r\nrow";
    sim::MgmtProfile b;
    b.mac = "0011223344EA";
    b.hostName = "\xBF\xF3\xBB\xFA";  // "矿机" in GBK
    boards_->AddBoard("127.0.14.9", &a);
    boards_->AddBoard("127.0.14.10", &b);
    Start();
    for (const char* format : {"", " --csv"}) {
        CliRun run = Cli(std::string("--timeout 500 search") + format);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << format << run.out;
        EXPECT_NE(run.out.find("\\x1b]0;pwned"), std::string::npos) << format << run.out;
        EXPECT_NE(run.out.find("矿机"), std::string::npos) << format << run.out;
        // One line per board, after the titles.
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 3) << format << run.out;
    }
}

}  // namespace
