// The device command service client against minersim boards on loopback.
#include "link/command_service.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/log_sink.h"
#include "common/text_codec.h"
#include "farm/core/restart_fallback.h"
#include "farm/ops/log_fetch.h"
#include "link/miner_api.h"
#include "sim/farm.h"

namespace {

using namespace devlink;
using namespace farm_ops;
using farm::RestartKind;
using farm::RestartResult;
using farm::RestartRoute;
using farm::RestartWithFallback;
using namespace std::chrono_literals;

enum BoardIndex {
    kNormal,
    kSvcClosed,
    kShortReply,
    kCrLfVersion,
    kEmptyNameFields,
    kEmptyLog,
    kNoLog,
    kSilent,
    kBothClosed,
    kRefusesUpgrade
};

class CommandServiceTest : public ::testing::Test {
protected:
    // A single farm is started once and shared by every test in the suite. Tests therefore see
    // counters and received packets left by earlier tests, which is why they read counts first or
    // call ClearReceived.
    static void SetUpTestSuite() {
        farm_ = new sim::Farm(sim::FarmOptions::Hermetic());
        // add starts from a QV-J3 profile for the address and default faults, lets the lambda
        // adjust both, and then registers the board.
        auto add = [](const char* ip, auto tweak) {
            sim::BoardProfile p = sim::ModelProfile("QV-J3", ip);
            sim::Faults f;
            tweak(p, f);
            farm_->AddBoard(ip, p, f);
        };
        add("127.42.0.1", [](sim::BoardProfile& p, sim::Faults&) {
            p.devName = "QV-J3x00001";
            p.errorTxt = "No chips found on chain 2\n";
            p.exec["echo hi"] = {"hi\n", 0};
            p.exec["false"] = {"", 1};
            // The log mixes "\n" with one "\r\n" line, so the fetch test can show that both become
            // a single CRLF.
            p.log = "first line\nsecond line\r\nthird\n";
        });
        add("127.42.0.2", [](sim::BoardProfile&, sim::Faults& f) { f.svc.closed = true; });
        add("127.42.0.3", [](sim::BoardProfile& p, sim::Faults& f) {
            p.exec["uptime"] = {"up 3 days", 0};
            // With svcReplyBytes set to 1000, this board sends a reply only 1000 bytes long.
            f.svcReplyBytes = 1000;
        });
        add("127.42.0.4", [](sim::BoardProfile& p, sim::Faults&) { p.nameVersion = "1.2\r\n"; });
        add("127.42.0.5", [](sim::BoardProfile& p, sim::Faults&) {
            p.devName = "QV-J3x00005";
            p.nameMac = "";
            p.nameVersion = "";
            p.nameElapsed = "";
        });
        add("127.42.0.6", [](sim::BoardProfile& p, sim::Faults&) { p.log = ""; });
        // reset() leaves the board with no log at all. The board above instead has a log that
        // exists but is empty, and the two give different fetch outcomes.
        add("127.42.0.7", [](sim::BoardProfile& p, sim::Faults&) { p.log.reset(); });
        add("127.42.0.8", [](sim::BoardProfile&, sim::Faults& f) { f.svc.silent = true; });
        add("127.42.0.9", [](sim::BoardProfile&, sim::Faults& f) { f.api.closed = f.svc.closed = true; });
        add("127.42.0.10", [](sim::BoardProfile&, sim::Faults& f) { f.refuseUpgrade = true; });
        std::string error;
        ASSERT_TRUE(farm_->Start(error)) << error;
    }
    static void TearDownTestSuite() {
        delete farm_;
        farm_ = nullptr;
    }

    // mkdtemp rewrites the XXXXXX in place, so dir must be a writable array. Each test gets its
    // own folder, which TearDown removes.
    void SetUp() override {
        char dir[] = "/tmp/command_service_test.XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        folder_ = dir;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    static sim::Board& Board(BoardIndex i) { return farm_->board(i); }
    // Requests use a 1000 ms timeout and the farm's service port instead of the default port.
    static SvcRequest Request(BoardIndex board, uint32_t code, std::string data = {}) {
        return MakeSvcRequest(Board(board).ip(), code, std::move(data), std::chrono::milliseconds(1000),
                              farm_->ports().svc);
    }
    // The last packet the board received, waiting for it to arrive.
    static std::string LastPacket(sim::Board& board, std::size_t count) {
        // count is the total number of packets since the last ClearReceived, not a count of new
        // ones. Callers pass 1 after clearing and 2 for a second request. The wait gives up after
        // 5 s.
        EXPECT_TRUE(board.WaitForSvcPackets(count, 5s));
        const auto packets = board.received().svcPackets;
        return packets.empty() ? std::string() : packets.back();
    }

    static sim::Farm* farm_;
    std::string folder_;
};

sim::Farm* CommandServiceTest::farm_ = nullptr;

TEST_F(CommandServiceTest, BoardReceivesThe1044ByteLayout) {
    sim::Board& board = Board(kNormal);
    board.ClearReceived();
    ASSERT_TRUE(SendSvcRequest(Request(kNormal, SVC_EXEC, "echo hi")).success);
    const std::string exec = LastPacket(board, 1);
    // Every request is 1044 bytes, with its data beginning at offset 20: 20 + 1023 data bytes + 1
    // terminating null.
    ASSERT_EQ(exec.size(), 1044u);
    const unsigned char header[20] = {0, 0, 0, 1, 0, 0, 4, 12, 0, 0, 0, 1, 0, 0, 0, 4, 7, 0, 0, 0};
    EXPECT_EQ(std::memcmp(exec.data(), header, sizeof header), 0);
    EXPECT_EQ(exec.substr(20, 8), std::string("echo hi\0", 8));
    // Bytes 20–26 hold "echo hi". Every byte from offset 27 onward, the terminating null included,
    // is zero.
    EXPECT_EQ(exec.find_first_not_of('\0', 27), std::string::npos);

    ASSERT_EQ(SendSvcRequest(Request(kNormal, SVC_DEVNAME)).outcome, SvcOutcome::Reply);
    const std::string name = LastPacket(board, 2);
    ASSERT_EQ(name.size(), 1044u);
    const unsigned char nameHeader[20] = {0, 0, 0, 1, 0, 0, 4, 12, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(name.data(), nameHeader, sizeof nameHeader), 0);
    // The name query carries no data, so all bytes from offset 20 to the end are zero.
    EXPECT_EQ(name.find_first_not_of('\0', 20), std::string::npos);
}

TEST_F(CommandServiceTest, ShellCommandLinesUpTo1023Bytes) {
    sim::Board& board = Board(kNormal);
    // A 1023-byte line fits exactly. A 1500-byte line is cut to its first 1023 bytes, with
    // dataLength 1023 and the last packet byte (offset 1043) still null.
    for (std::size_t length : {std::size_t{1023}, std::size_t{1500}}) {
        SCOPED_TRACE(length);
        board.ClearReceived();
        const std::string line = "echo " + std::string(length - 5, 'x');
        const SvcResult result = SendSvcRequest(Request(kNormal, SVC_EXEC, line));
        EXPECT_EQ(result.outcome, SvcOutcome::Reply);
        const std::string packet = LastPacket(board, 1);
        req_pkt seen;
        ASSERT_TRUE(req_pkt::unserialize(packet, seen));
        EXPECT_EQ(seen.DataText(), line.substr(0, 1023));
        EXPECT_EQ(seen.dataLength, 1023u);
        EXPECT_EQ(packet.back(), '\0');
        // The board ran the cut line, not the full one.
        EXPECT_EQ(board.state().execLines.back(), line.substr(0, 1023));
    }
}

TEST_F(CommandServiceTest, ShellCommandOutputAndStatus) {
    const SvcResult hi = SendSvcRequest(Request(kNormal, SVC_EXEC, "echo hi"));
    EXPECT_EQ(hi.outcome, SvcOutcome::Reply);
    EXPECT_TRUE(hi.success);
    EXPECT_EQ(hi.reply.DataText(), "hi\n");

    const SvcResult fails = SendSvcRequest(Request(kNormal, SVC_EXEC, "false"));
    EXPECT_EQ(fails.outcome, SvcOutcome::Reply);
    // A non-zero exit status still comes back as a Reply, but success and ok() are both false.
    EXPECT_FALSE(fails.success);
    EXPECT_FALSE(fails.ok());
}

TEST_F(CommandServiceTest, AThousandByteReplySatisfiesExecButNotTheNameQuery) {
    const SvcResult exec = SendSvcRequest(Request(kShortReply, SVC_EXEC, "uptime"));
    EXPECT_EQ(exec.outcome, SvcOutcome::Reply);
    EXPECT_EQ(exec.replyBytes, 1000u);
    EXPECT_TRUE(exec.success);
    EXPECT_EQ(exec.reply.DataText(), "up 3 days");

    // The same 1000-byte reply that satisfies the exec request is reported as NoReply for the name
    // query, with replyBytes still 1000.
    const SvcResult name = SendSvcRequest(Request(kShortReply, SVC_DEVNAME));
    EXPECT_EQ(name.outcome, SvcOutcome::NoReply);
    EXPECT_EQ(name.replyBytes, 1000u);
    EXPECT_FALSE(name.success);
}

TEST_F(CommandServiceTest, NameReplies) {
    const SvcResult full = SendSvcRequest(Request(kNormal, SVC_DEVNAME));
    ASSERT_TRUE(full.success);
    DevNameInfo info = ParseDevName(full.reply);
    EXPECT_EQ(info.name, "QV-J3x00001");
    EXPECT_EQ(info.mac, Board(kNormal).profile().mgmt.mac);
    EXPECT_EQ(info.version, "1.0.2");
    EXPECT_EQ(info.elapsed, "3700");

    const SvcResult crlf = SendSvcRequest(Request(kCrLfVersion, SVC_DEVNAME));
    ASSERT_TRUE(crlf.success);
    // The raw version field at offset 180, 32 bytes wide, holds "1.2\r\n". ParseDevName removes
    // the trailing CR LF.
    EXPECT_EQ(crlf.reply.TextAt(180, 32), "1.2\r\n");
    EXPECT_EQ(ParseDevName(crlf.reply).version, "1.2");

    const SvcResult bare = SendSvcRequest(Request(kEmptyNameFields, SVC_DEVNAME));
    ASSERT_TRUE(bare.success);
    info = ParseDevName(bare.reply);
    EXPECT_EQ(info.name, "QV-J3x00005");
    EXPECT_EQ(info.mac, "");
    EXPECT_EQ(info.version, "");
    EXPECT_EQ(info.elapsed, "");
}

TEST_F(CommandServiceTest, OutcomesWithoutAReply) {
    const SvcResult silent = SendSvcRequest(Request(kSilent, SVC_DEVNAME));
    EXPECT_EQ(silent.outcome, SvcOutcome::NoReply);
    // A board that accepts the connection but never answers gives NoReply with zero bytes.
    EXPECT_EQ(silent.replyBytes, 0u);

    SvcRequest closed = Request(kBothClosed, SVC_BLINK);
    // The connect timeout is cut to 100 ms so the closed board fails quickly. An empty LinkReport
    // is passed here.
    closed.connectTimeout = std::chrono::milliseconds(100);
    EXPECT_EQ(SendSvcRequest(closed, LinkReport{}).outcome, SvcOutcome::NotConnected);

    sim::Board& board = Board(kNormal);
    const int reboots = board.state().reboots;
    board.ClearReceived();
    // Reboot is reported as Sent rather than Reply, because no reply is awaited. LastPacket waits
    // until the board has the packet before its reboot counter is read.
    EXPECT_EQ(SendSvcRequest(Request(kNormal, SVC_REBOOT)).outcome, SvcOutcome::Sent);
    LastPacket(board, 1);
    EXPECT_EQ(board.state().reboots, reboots + 1);
}

TEST_F(CommandServiceTest, BlinkAndPoolsChangeTheBoard) {
    // The blink counter is read first because earlier tests on the shared board may already have
    // raised it.
    const int blinks = Board(kNormal).state().blinks;
    EXPECT_TRUE(SendSvcRequest(Request(kNormal, SVC_BLINK)).success);
    EXPECT_EQ(Board(kNormal).state().blinks, blinks + 1);

    const std::string pools =
        R"({"pools":[{"url":"stratum+tcp://a:1","user":"w.127x42x0x1","pass":"x"},{"url":"","user":"","pass":""}]})";
    ASSERT_TRUE(SendSvcRequest(Request(kNormal, SVC_SETPOOLS, pools)).success);
    // The result is checked through the miner API, not the service port.
    ApiExchange e;
    e.ip = Board(kNormal).ip();
    e.port = farm_->ports().api;
    e.connectTimeout = std::chrono::milliseconds(1000);
    e.request = ApiRequest("pools");
    const ApiReply reply = ExchangeApi(e);
    ASSERT_TRUE(reply.ok());
    ASSERT_EQ(reply.json["POOLS"].size(), 1u);
    EXPECT_EQ(reply.json["POOLS"][0]["User"].asString(), "w.127x42x0x1");
}

TEST_F(CommandServiceTest, UpgradeRefusedWith221) {
    const std::string data(16, '\x01');
    const SvcResult refused = SendSvcRequest(Request(kRefusesUpgrade, SVC_UPGRADE, data));
    EXPECT_EQ(refused.outcome, SvcOutcome::Reply);
    // The refusal comes back as a Reply whose status begins with "221", and success is false.
    EXPECT_TRUE(refused.reply.StatusStartsWith("221"));
    EXPECT_FALSE(refused.success);
    req_pkt seen;
    ASSERT_TRUE(req_pkt::unserialize(LastPacket(Board(kRefusesUpgrade), 1), seen));
    EXPECT_EQ(seen.dataLength, 16u);
    // All 16 data bytes arrive at the board unchanged.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(seen.data.data()), 16), data);
}

TEST_F(CommandServiceTest, LogFetchWritesTheFileWithCrLf) {
    const LogFetchResult result = FetchLog(Board(kNormal).ip(), folder_, std::chrono::seconds(2), farm_->ports().svc);
    ASSERT_EQ(result.outcome, LogFetchOutcome::Done) << LogFetchOutcomeName(result.outcome);
    // length and received count the profile's log as stored: 11 + 13 + 6 = 30 bytes. The written
    // file holds 12 + 13 + 7 = 32 bytes, because the existing CRLF is not doubled.
    const auto size = static_cast<uint32_t>(Board(kNormal).profile().log->size());
    EXPECT_EQ(result.length, size);
    EXPECT_EQ(result.received, size);
    // The file is named "<ip>_log.txt" inside the given folder.
    EXPECT_EQ(result.path, folder_ + "/127.42.0.1_log.txt");
    std::string bytes;
    ASSERT_TRUE(common::ReadFileBytes(result.path, bytes));
    EXPECT_EQ(bytes, "first line\r\nsecond line\r\nthird\r\n");
}

TEST_F(CommandServiceTest, ZeroLengthLogGivesAnEmptyFileReplacingAnOldOne) {
    const std::string path = LogFilePath(folder_, Board(kEmptyLog).ip());
    // The old file is written first, so the check shows it is truncated and not left in place.
    ASSERT_TRUE(common::WriteFileBytes(path, "an older log"));
    const LogFetchResult result = FetchLog(Board(kEmptyLog).ip(), folder_, std::chrono::seconds(2), farm_->ports().svc);
    ASSERT_EQ(result.outcome, LogFetchOutcome::Done);
    EXPECT_EQ(result.length, 0u);
    // bytes starts as "x", so an empty result proves the read replaced it with the file's empty
    // contents.
    std::string bytes = "x";
    ASSERT_TRUE(common::ReadFileBytes(path, bytes));
    EXPECT_EQ(bytes, "");
}

TEST_F(CommandServiceTest, LogFetchRefusals) {
    const LogFetchResult none = FetchLog(Board(kNoLog).ip(), folder_, std::chrono::seconds(2), farm_->ports().svc);
    EXPECT_EQ(none.outcome, LogFetchOutcome::NoLog);
    EXPECT_FALSE(std::filesystem::exists(LogFilePath(folder_, Board(kNoLog).ip())));

    sim::Board& board = Board(kNormal);
    const int connections = board.received().svcConnections;
    // Addresses with path parts, a malformed address with a leading-zero octet and a fifth part,
    // and the empty string are all refused as BadAddress. The unchanged connection count shows no
    // connection was made.
    for (const char* ip : {"../127.42.0.1", "127.42.0.1/x", "127.42.0.01.5", ""}) {
        SCOPED_TRACE(ip);
        EXPECT_EQ(FetchLog(ip, folder_, std::chrono::seconds(2), farm_->ports().svc).outcome,
                  LogFetchOutcome::BadAddress);
    }
    EXPECT_EQ(board.received().svcConnections, connections);
    // An empty folder also shows that the NoLog case created no file.
    EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

TEST_F(CommandServiceTest, RestartFallsBackToTheApiWhenTheServiceIsClosed) {
    struct Case {
        BoardIndex board;
        RestartKind kind;
        RestartRoute route;
    };
    const Case cases[] = {
        {kNormal, RestartKind::Restart, RestartRoute::Service},
        {kSvcClosed, RestartKind::Restart, RestartRoute::Api},
        {kSvcClosed, RestartKind::Reboot, RestartRoute::Api},
        {kBothClosed, RestartKind::Restart, RestartRoute::Unreachable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.board);
        sim::Board& board = Board(c.board);
        board.ClearReceived();
        // Each case gets its own log, so line counts belong to that case alone.
        common::RecordingLogSink log;
        const RestartResult result = RestartWithFallback(board.ip(), c.kind, std::chrono::milliseconds(200),
                                                         farm_->ports(), LinkReport{&log, nullptr});
        EXPECT_EQ(result.route, c.route);
        const char* command = c.kind == RestartKind::Restart ? "restart" : "reboot";
        switch (c.route) {
            case RestartRoute::Service: {
                EXPECT_TRUE(result.sentWhole);
                req_pkt seen;
                ASSERT_TRUE(req_pkt::unserialize(LastPacket(board, 1), seen));
                EXPECT_EQ(seen.code, static_cast<uint32_t>(SVC_RESTART));
                EXPECT_EQ(seen.flag, 0u);
                // When the service route works, nothing is logged.
                EXPECT_TRUE(log.Lines().empty());
                break;
            }
            case RestartRoute::Api:
                EXPECT_TRUE(result.sentWhole);
                EXPECT_EQ(result.apiRequest, ApiRequest(command));
                ASSERT_TRUE(board.WaitForApiRequests(1, 5s));
                // This is the exact JSON text the board received on its API port.
                EXPECT_EQ(board.received().apiRequests[0],
                          "{\"parameter\": \"\", \"command\": \"" + std::string(command) + "\"}");
                EXPECT_EQ(log.Lines().size(), 1u);  // the service port's connect failure
                break;
            case RestartRoute::Unreachable:
                EXPECT_FALSE(result.sentWhole);
                // When both ports are closed, exactly two lines are logged.
                EXPECT_EQ(log.Lines().size(), 2u);
                break;
        }
    }
}

TEST_F(CommandServiceTest, RunAndCapture) {
    common::RecordingLogSink log;
    const LinkReport report{&log, nullptr};
    const uint16_t port = farm_->ports().svc;
    // RunAndCapture returns the command's output text when the command succeeds.
    EXPECT_EQ(RunAndCapture(Board(kNormal).ip(), "cat /root/error.txt", port, report), "No chips found on chain 2\n");
    // A missing error file fails the command: no output reaches the caller.
    EXPECT_EQ(RunAndCapture(Board(kCrLfVersion).ip(), "cat /root/error.txt", port, report), "");
    EXPECT_TRUE(log.Lines().empty());

    // An empty command returns "" and logs the "No cmd setting up!" message checked below.
    EXPECT_EQ(RunAndCapture(Board(kNormal).ip(), "", port, report), "");
    EXPECT_EQ(RunAndCapture(Board(kBothClosed).ip(), "cat /root/error.txt", port, report), "");
    EXPECT_EQ(RunAndCapture(Board(kSilent).ip(), "cat /root/error.txt", port, report), "");
    // All three failures are written to the Debug pane, each ending in CRLF. The connection
    // message contains a fullwidth comma, which is matched as written.
    const std::string joined = log.Joined(common::LogPane::Debug);
    EXPECT_NE(joined.find("No cmd setting up!\r\n"), std::string::npos);
    EXPECT_NE(joined.find("127.42.0.9 connection failed，please check it\r\n"), std::string::npos);
    EXPECT_NE(joined.find("127.42.0.8: function Stream_Send() failure\r\n"), std::string::npos);
}

}  // namespace
