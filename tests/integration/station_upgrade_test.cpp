// The station's upgrade run against simulated boards that pull the package from the
// station's file server and report the result: the summary, a board that never reports, a
// stop during the second of five boards, a row without a MAC, the size words of a package
// larger than 4 GiB, and packages that cannot be sent.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "common/unique_fd.h"
#include "firmware_harness.h"
#include "sim/package_receive.h"
#include "station_flow_harness.h"

namespace {

using namespace station_flow_test;

// Writes size bytes where byte i is i*31 truncated to a char, so the content is not constant, and
// returns the path for chaining.
std::string MakePackage(const std::string& path, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>(i * 31));
    return path;
}

// Row indexes 0 to RowCount()-1, which selects every listed board.
std::vector<std::size_t> AllRows(station::StationSession& s) {
    std::vector<std::size_t> rows(s.list().RowCount());
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = i;
    return rows;
}

// The CMD_Upgrade datagrams a board received.
std::vector<devlink::Bytes> Announcements(sim::Farm& farm, const std::string& ip) {
    // Keeps only upgrade commands that the simulator marked as addressed to this board.
    std::vector<devlink::Bytes> out;
    for (const auto& r : farm.mgmt()->Received(ip)) {
        if (r.type == devlink::PKT_Command && r.code == devlink::CMD_Upgrade && r.forMe) out.push_back(r.bytes);
    }
    return out;
}

// Reads a 32-bit little-endian word at offset at; at() throws if the datagram is shorter than
// at+4.
uint32_t Word(const devlink::Bytes& b, std::size_t at) {
    return static_cast<uint32_t>(b.at(at)) | static_cast<uint32_t>(b.at(at + 1)) << 8 |
           static_cast<uint32_t>(b.at(at + 2)) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}

TEST_F(StationFlowTest, UpgradeAllWhereTheSecondBoardNeverReports) {
    Add("127.47.0.1");
    // The second board never answers the upgrade, and upgradeWait of 1500 ms keeps its timeout
    // short.
    Add("127.47.0.2").mgmt.silentCodes = {devlink::CMD_Upgrade};
    station::StationSessionOptions o;
    o.upgradeWait = 1500ms;
    Start(o);
    ChoosePackage(MakePackage(folder_.File("fw.tar.gz"), 200000));
    ASSERT_TRUE(session_->StartUpgrade(station::UpgradeKind::All, AllRows(*session_)));
    // The busy flag is set as soon as the run starts and is cleared by the time the summary is
    // logged.
    EXPECT_TRUE(session_->busyFlag().load());
    // The summary counts one success and no failure: the board whose wait ran out is reported only
    // through the told prompt.
    ASSERT_TRUE(events_.WaitText("升级成功1台，升级失败0台\r\n"));
    EXPECT_FALSE(session_->busyFlag().load());
    EXPECT_EQ(prompts_.told.Items(), std::vector<std::string>{"升级127.47.0.2等待超时"});
    const auto seen = events_.seen.Items();
    EXPECT_NE(std::find(seen.begin(), seen.end(), "升级包大小[200000]\r\n"), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "升级127.47.0.1成功\r\n"), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "升级文件上传成功，请等待升级\r\n"), seen.end());
    // The window restores its buttons before the summary.
    EXPECT_LT(std::find(seen.begin(), seen.end(), "ENDED"),
              std::find(seen.begin(), seen.end(), "升级成功1台，升级失败0台\r\n"));
    // The answering board fetched the package from the file server exactly once.
    EXPECT_EQ(farm_->Find("127.47.0.1")->received().pulls.size(), 1u);
}

TEST_F(StationFlowTest, StopDuringTheSecondOfFiveBoardsLeavesTheRestUntouched) {
    for (int i = 1; i <= 5; ++i) Add("127.47.1." + std::to_string(i));
    // Board 2 stays silent, so the run is still waiting on it when the stop arrives.
    farm_->Find("127.47.1.2")->profile().mgmt.silentCodes = {devlink::CMD_Upgrade};
    station::StationSessionOptions o;
    o.upgradeWait = 1500ms;
    Start(o);
    ChoosePackage(MakePackage(folder_.File("fw.tar.gz"), 5000));
    // List order is the order of the answers: take the boards by address.
    std::vector<std::size_t> rows;
    for (int i = 1; i <= 5; ++i) rows.push_back(RowOf("127.47.1." + std::to_string(i)));
    ASSERT_TRUE(session_->StartUpgrade(station::UpgradeKind::Selected, rows));
    // Stops only once board 2's announcement line has been logged, so board 1 is done and board 2
    // is in progress.
    ASSERT_TRUE(events_.WaitText("将会对设备127.47.1.2进行升级\r\n"));
    session_->StopUpgrade();
    // StopUpgrade clears the busy flag by the time it returns, before the summary line appears.
    EXPECT_FALSE(session_->busyFlag().load());
    ASSERT_TRUE(events_.WaitText("升级成功1台，升级失败0台\r\n"));
    // Board 2's wait ran out.
    EXPECT_EQ(prompts_.told.Items(), std::vector<std::string>{"升级127.47.1.2等待超时"});
    for (int i = 3; i <= 5; ++i) {
        const std::string ip = "127.47.1." + std::to_string(i);
        // Boards 3 to 5 receive no upgrade command and get no announcement line.
        EXPECT_TRUE(Announcements(*farm_, ip).empty()) << ip;
        EXPECT_EQ(events_.Count("将会对设备" + ip + "进行升级\r\n"), 0u);
    }
    // Board 2 received its single announcement before the stop.
    EXPECT_EQ(Announcements(*farm_, "127.47.1.2").size(), 1u);
}

TEST_F(StationFlowTest, PackageOfFiveBillionBytesIsAnnouncedInTwoWords) {
    // Replaces the fixture's farm before any board is added, so the board below belongs to this
    // farm.
    farm_ = std::make_unique<sim::Farm>(FarmOnLoopback(false));
    Add("127.47.2.1");
    Start();
    // A sparse file: the station reads only its size.
    const std::string path = folder_.File("big.tar.gz");
    {
        common::UniqueFd fd(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd.valid());
        // 5000000000 is larger than any 32-bit value, so the size cannot fit in one word.
        ASSERT_EQ(::ftruncate(fd.get(), 5000000000LL), 0);
    }
    ChoosePackage(path);
    ASSERT_TRUE(session_->StartUpgrade(station::UpgradeKind::All, AllRows(*session_)));
    ASSERT_TRUE(events_.WaitText("升级成功1台，升级失败0台\r\n"));
    EXPECT_EQ(events_.Count("升级包大小[5000000000]\r\n"), 1u);
    const auto sent = Announcements(*farm_, "127.47.2.1");
    ASSERT_EQ(sent.size(), 1u);
    // The announcement is 56 bytes, with the size in its last two words: the high word at offset
    // 48 and the low word at 52.
    ASSERT_EQ(sent[0].size(), 56u);
    EXPECT_EQ(Word(sent[0], 48), 1u);
    // 5000000000 = 1 * 4294967296 + 705032704, so the high word is 1 and the low word is
    // 705032704.
    EXPECT_EQ(Word(sent[0], 52), 705032704u);
    EXPECT_EQ(station::UpgradeSizeWords(5000000000ULL), (std::pair<uint32_t, uint32_t>{1, 705032704}));
}

TEST_F(StationFlowTest, PackageThatCannotBeSentEndsWithItsLineAndAnEmptySummary) {
    Add("127.47.3.1");
    Start();
    struct Case {
        const char* name;
        std::string path;
        const char* line;
    };
    // Creates a zero-byte package for the "empty" case.
    std::ofstream(folder_.File("empty.tar.gz")).close();
    // A FIFO is no package: its open would wait for a writer for ever.
    ASSERT_EQ(::mkfifo(folder_.File("fifo.tar.gz").c_str(), 0600), 0);
    const Case cases[] = {
        {"missing", folder_.File("none.tar.gz"), "请检查升级包是否存在或可读\r\n"},
        {"empty", folder_.File("empty.tar.gz"), "请检查升级包是否为空\r\n"},
        {"fifo", folder_.File("fifo.tar.gz"), "请检查升级包是否存在或可读\r\n"},
    };
    // Each case adds one summary line. The count handed to WaitText grows 1, 2, 3, so each case
    // waits for its own summary and not the one from the case before.
    std::size_t summaries = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChoosePackage(c.path);
        ASSERT_TRUE(session_->StartUpgrade(station::UpgradeKind::All, AllRows(*session_)));
        ASSERT_TRUE(events_.WaitText("升级成功0台，升级失败0台\r\n", ++summaries));
        // Line counts add up over the cases: "missing" already logged the same line once, so after
        // "fifo" it has been logged twice.
        EXPECT_EQ(events_.Count(c.line), c.name == std::string("fifo") ? 2u : 1u);
    }
    // None of the three packages led to an upgrade command reaching the board.
    EXPECT_TRUE(Announcements(*farm_, "127.47.3.1").empty());
}

TEST_F(StationFlowTest, RowWithoutAMacIsSkippedWithALine) {
    // The first board answers the search with an empty MAC.
    Add("127.47.4.1").mgmt.mac = "";
    Add("127.47.4.2");
    Start();
    ChoosePackage(MakePackage(folder_.File("fw.tar.gz"), 3000));
    const std::vector<std::size_t> rows = {RowOf("127.47.4.1"), RowOf("127.47.4.2")};
    ASSERT_TRUE(session_->StartUpgrade(station::UpgradeKind::Selected, rows));
    ASSERT_TRUE(events_.WaitText("升级成功1台，升级失败0台\r\n"));
    // The row without a MAC gets exactly one skip line and no announcement line, and no prompt is
    // raised for it.
    EXPECT_EQ(events_.Count("设备127.47.4.1没有MAC地址，跳过升级\r\n"), 1u);
    EXPECT_EQ(events_.Count("将会对设备127.47.4.1进行升级\r\n"), 0u);
    EXPECT_TRUE(prompts_.told.Items().empty());
    EXPECT_EQ(Announcements(*farm_, "127.47.4.2").size(), 1u);
}

// An 8 MiB package for the transfer cases, so that each case can stop partway at 1 MiB.
constexpr uint64_t kSize = 8ull * 1024 * 1024;
constexpr uint64_t kMiB = 1024 * 1024;

// A board's connection to the station's package server with a small receive buffer, so that
// the server cannot run far ahead of what the board has read.
common::UniqueFd BoardPull(uint16_t port, const std::string& request) {
    common::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The buffer is set before connect so that it applies to the connection, which keeps the
    // server close behind what the board has read.
    int small = 16384;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // MSG_NOSIGNAL makes a send on a closed connection fail with an error instead of raising
    // SIGPIPE.
    EXPECT_EQ(::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    return fd;
}

// The station says the package went up only when it did, by the same rule as Rigvane.
TEST_F(StationFlowTest, FailedTransfersNeverSayTheFileWasUploaded) {
    Add("127.47.5.1");
    Start();
    const std::string uploaded = "升级文件上传成功，请等待升级\r\n";
    struct Case {
        const char* name;
        std::function<void(uint16_t port, const std::string& path)> board;
    } cases[] = {
        {"asked twice in one request",
         [](uint16_t port, const std::string&) {
             // Two requests run together in one send; the server sends no package bytes.
             common::UniqueFd fd = BoardPull(port, "1:1:dev:96:01:1:dev:96:0");
             EXPECT_EQ(sim::ReceiveStream(fd.get(), kSize, -1, 3000ms).bytes, 0u);
         }},
        {"reset after 1 MiB",
         [](uint16_t port, const std::string&) {
             common::UniqueFd fd = BoardPull(port, "1:2:dev:96:0");
             ASSERT_EQ(sim::ReceiveStream(fd.get(), kMiB, -1, 5000ms).bytes, kMiB);
             // Linger on with a zero timeout makes the close in UniqueFd's destructor reset the
             // connection instead of ending it normally.
             linger reset{1, 0};
             ::setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
         }},
        {"package cut short on disk",
         [](uint16_t port, const std::string& path) {
             common::UniqueFd fd = BoardPull(port, "1:3:dev:96:0");
             ASSERT_EQ(sim::ReceiveStream(fd.get(), kMiB, -1, 5000ms).bytes, kMiB);
             // Cuts the package to 2 MiB on disk while the server is sending, so less than the
             // remaining 7 MiB can arrive.
             ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(2 * kMiB)), 0);
             EXPECT_LT(sim::ReceiveStream(fd.get(), kSize, -1, 3000ms).bytes, kSize - kMiB);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = firmware_test::MakePackage(folder_.File(std::string(c.name) + ".tar.gz"), kSize);
        ChoosePackage(path);
        // Each case plays the board directly against the file server, with no upgrade run started.
        c.board(session_->fileServerPort(), path);
    }
    // A whole package afterwards is told once, which shows the line would have come.
    const std::string path = firmware_test::MakePackage(folder_.File("whole.tar.gz"), 200000);
    ChoosePackage(path);
    // A pull of the whole 200000-byte package, which must arrive complete.
    const sim::PullResult pulled =
        sim::PullPackage("127.0.0.1", session_->fileServerPort(), "1:4:dev:96:0", 200000, -1, 5000ms);
    ASSERT_EQ(pulled.stream.bytes, 200000u);
    ASSERT_TRUE(events_.WaitText(uploaded));
    // The count covers all four transfers, so a value of 1 shows that none of the three failed
    // cases logged the uploaded line.
    EXPECT_EQ(events_.Count(uploaded), 1u);
}

}  // namespace
