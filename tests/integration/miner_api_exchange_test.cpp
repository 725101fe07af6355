// The miner API client against minersim boards on loopback: read styles, faults, connect
// failures and the request bytes as the board saw them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/log_sink.h"
#include "common/wake_fd.h"
#include "link/miner_api.h"
#include "sim/farm.h"

namespace {

using namespace devlink;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

enum BoardIndex {
    kNormal,
    kSplit,
    kSilent,
    kExact4096,
    kLarge,
    kNoStatus,
    kInvalid,
    kClosed,
    kUnreachable,
    kSlowSplit,
    kSlow
};

// Fixture that shares one farm of eleven faulty boards across all its tests; each board is built
// once and only read or cleared by the tests.
class ApiExchangeTest : public ::testing::Test {
protected:
    // Built once for the whole suite; each add call gives a board the QV-J3 profile and its own
    // set of faults.
    static void SetUpTestSuite() {
        farm_ = new sim::Farm(sim::FarmOptions::Hermetic());
        // Starts from default Faults and lets the lambda change only the fields that board needs.
        auto add = [](const char* ip, auto tweak) {
            sim::Faults f;
            tweak(f);
            farm_->AddBoard(ip, sim::ModelProfile("QV-J3", ip), f);
        };
        add("127.41.0.1", [](sim::Faults&) {});
        add("127.41.0.2", [](sim::Faults& f) {
            // The reply comes in 3 pieces with 150 ms between them.
            f.api.segments = 3;
            f.api.segmentPauseMs = 150;
        });
        add("127.41.0.3", [](sim::Faults& f) { f.api.silent = true; });
        // A reply of exactly 4096 bytes.
        add("127.41.0.4", [](sim::Faults& f) { f.replySize = 4096; });
        add("127.41.0.5", [](sim::Faults& f) { f.replySize = 40000; });
        add("127.41.0.6", [](sim::Faults& f) { f.noStatus = true; });
        add("127.41.0.7", [](sim::Faults& f) { f.invalidJson = true; });
        add("127.41.0.8", [](sim::Faults& f) { f.api.closed = true; });
        add("127.41.0.9", [](sim::Faults& f) { f.api.unreachable = true; });
        // The same three-piece reply, but with 400 ms gaps, longer than the 200 ms read deadline
        // used later.
        add("127.41.0.10", [](sim::Faults& f) {
            f.api.segments = 3;
            f.api.segmentPauseMs = 400;
        });
        // The reply is held back 300 ms, which is within the exchange's time-outs.
        add("127.41.0.11", [](sim::Faults& f) { f.api.delayMs = 300; });
        std::string error;
        ASSERT_TRUE(farm_->Start(error)) << error;
    }
    static void TearDownTestSuite() {
        delete farm_;
        farm_ = nullptr;
    }

    // Relies on the BoardIndex order matching the order of the add calls.
    static sim::Board& Board(BoardIndex i) { return farm_->board(i); }

    // An exchange with a 1 s connect timeout and a request built from command; every other field
    // keeps its default.
    static ApiExchange Exchange(BoardIndex board, const std::string& command, ReadStyle style) {
        ApiExchange e;
        e.ip = Board(board).ip();
        e.port = farm_->ports().api;
        e.connectTimeout = std::chrono::milliseconds(1000);
        e.request = ApiRequest(command);
        e.style = style;
        return e;
    }

    // Static because SetUpTestSuite and TearDownTestSuite are static; it is null outside the
    // suite.
    static sim::Farm* farm_;
};

sim::Farm* ApiExchangeTest::farm_ = nullptr;

TEST_F(ApiExchangeTest, EveryReadStyleReadsAReplySentInOneWrite) {
    // Each style must read a reply that the board sends in one write.
    for (ReadStyle style : {ReadStyle::Drain16K, ReadStyle::Drain512, ReadStyle::Single4K, ReadStyle::Single1M}) {
        SCOPED_TRACE(static_cast<int>(style));
        const ApiReply reply = ExchangeApi(Exchange(kNormal, "devs", style));
        ASSERT_EQ(reply.error, ApiError::None) << ApiErrorName(reply.error);
        ASSERT_NE(PayloadArray(reply.json, "DEVS"), nullptr);
        EXPECT_EQ(PayloadArray(reply.json, "DEVS")->size(), 3u);
        // The board's NUL arrives with the reply; the text stops before it.
        EXPECT_EQ(reply.received, reply.text.size() + 1);
        EXPECT_EQ(reply.text.find('\0'), std::string::npos);
    }
}

// Only the draining styles put the three pieces together; a single-read style stops after the
// first piece and gets text that is not JSON.
TEST_F(ApiExchangeTest, AReplyInThreeSegmentsIsWholeOnlyForTheDrainStyles) {
    struct Case {
        ReadStyle style;
        ApiError expected;
        int minCalls;
    };
    // The minimum receive calls: at least 3 for Drain16K (one per piece) and at least 6 for
    // Drain512; the single-read styles make one call.
    for (const Case c :
         {Case{ReadStyle::Drain16K, ApiError::None, 3}, Case{ReadStyle::Drain512, ApiError::None, 6},
          Case{ReadStyle::Single4K, ApiError::NotJson, 1}, Case{ReadStyle::Single1M, ApiError::NotJson, 1}}) {
        SCOPED_TRACE(static_cast<int>(c.style));
        const ApiReply reply = ExchangeApi(Exchange(kSplit, "devs", c.style));
        EXPECT_EQ(reply.error, c.expected) << ApiErrorName(reply.error);
        EXPECT_GE(reply.receiveCalls, c.minCalls);
    }
}

TEST_F(ApiExchangeTest, ExactlyFourKiBInSingle4KIsCutAndFailsToParse) {
    // Single4K keeps 4095 bytes of a 4096-byte reply, one byte short, so the JSON is cut and
    // cannot be parsed.
    const ApiReply cut = ExchangeApi(Exchange(kExact4096, "devs", ReadStyle::Single4K));
    EXPECT_EQ(cut.error, ApiError::NotJson);
    EXPECT_EQ(cut.received, 4095u);
    EXPECT_EQ(cut.text.size(), 4095u);

    // The same reply read to its end is valid JSON.
    const ApiReply whole = ExchangeApi(Exchange(kExact4096, "devs", ReadStyle::Drain16K));
    EXPECT_EQ(whole.error, ApiError::None);
    EXPECT_EQ(whole.text.size(), 4096u);
}

TEST_F(ApiExchangeTest, RepliesAbove16KiB) {
    // Drain16K reads all 40000 bytes in at least three calls; Drain512 stops at 4096 received
    // bytes and gets text that is not JSON.
    const ApiReply drained = ExchangeApi(Exchange(kLarge, "summary", ReadStyle::Drain16K));
    EXPECT_EQ(drained.error, ApiError::None);
    EXPECT_EQ(drained.text.size(), 40000u);
    EXPECT_GE(drained.receiveCalls, 3);

    const ApiReply small = ExchangeApi(Exchange(kLarge, "summary", ReadStyle::Drain512));
    EXPECT_EQ(small.error, ApiError::NotJson);
    EXPECT_EQ(small.received, 4096u);
}

// A board that takes the request but never answers ends the drain with NothingReceived after at
// least 1950 ms; the board still logs the request.
TEST_F(ApiExchangeTest, SilentBoardEndsTheDrainAfterTheReceiveTimeout) {
    const auto start = Clock::now();
    const ApiReply reply = ExchangeApi(Exchange(kSilent, "devs", ReadStyle::Drain16K));
    const auto took = Clock::now() - start;
    EXPECT_EQ(reply.error, ApiError::NothingReceived);
    EXPECT_EQ(reply.received, 0u);
    EXPECT_GE(took, 1950ms);
    EXPECT_TRUE(Board(kSilent).WaitForApiRequests(1, 5s));
}

TEST_F(ApiExchangeTest, BrokenReplies) {
    struct Case {
        BoardIndex board;
        ApiError expected;
    };
    // A reply without STATUS gives NoStatus, and a broken body gives NotJson.
    for (const Case c : {Case{kNoStatus, ApiError::NoStatus}, Case{kInvalid, ApiError::NotJson}}) {
        SCOPED_TRACE(c.board);
        const ApiReply reply = ExchangeApi(Exchange(c.board, "devs", ReadStyle::Drain16K));
        EXPECT_EQ(reply.error, c.expected);
    }
    // A reply without STATUS is not parseable even though it carries DEVS.
    const ApiReply reply = ExchangeApi(Exchange(kNoStatus, "devs", ReadStyle::Drain16K));
    // The parsed json is still returned, with DEVS in it, although the error is NoStatus.
    EXPECT_TRUE(reply.json.isMember("DEVS"));
}

TEST_F(ApiExchangeTest, SlowRepliesWithinTheTimeoutArrive) {
    EXPECT_EQ(ExchangeApi(Exchange(kSlow, "devs", ReadStyle::Drain16K)).error, ApiError::None);
    EXPECT_EQ(ExchangeApi(Exchange(kSlow, "devs", ReadStyle::Single4K)).error, ApiError::None);
}

// With a 200 ms deadline only the first piece (one receive call) arrives before the 400 ms gap, so
// the text is not JSON; a deadline of 0 puts no limit on the whole read, and the full reply
// arrives.
TEST_F(ApiExchangeTest, ReadDeadlineBoundsTheWholeRead) {
    ApiExchange e = Exchange(kSlowSplit, "devs", ReadStyle::Drain16K);
    e.readDeadline = std::chrono::milliseconds(200);
    const ApiReply bounded = ExchangeApi(e);
    EXPECT_EQ(bounded.error, ApiError::NotJson);
    EXPECT_EQ(bounded.receiveCalls, 1);

    e.readDeadline = std::chrono::milliseconds(0);
    EXPECT_EQ(ExchangeApi(e).error, ApiError::None);
}

TEST_F(ApiExchangeTest, BoardSeesTheRequestBytesExactly) {
    sim::Board& board = Board(kNormal);
    board.ClearReceived();
    ASSERT_TRUE(ExchangeApi(Exchange(kNormal, "devs", ReadStyle::Drain16K)).ok());
    ASSERT_TRUE(board.WaitForApiRequests(1, 5s));
    // The exact request text: the parameter first, then the command, with a space after each
    // colon.
    EXPECT_EQ(board.received().apiRequests.at(0), R"({"parameter": "", "command": "devs"})");
}

TEST_F(ApiExchangeTest, RefusedAndSilentAddressesCostTheWholeConnectTimeout) {
    // A closed port and an address that never answers both use up the whole 300 ms and leave no
    // descriptor; each writes one Debug line, not highlighted, that names the ip with its dots
    // escaped for the regex.
    for (BoardIndex b : {kClosed, kUnreachable}) {
        SCOPED_TRACE(b);
        common::RecordingLogSink log;
        LinkReport report{&log, nullptr};
        common::UniqueFd fd;
        const auto start = Clock::now();
        EXPECT_EQ(Stream_Connect(fd, Board(b).ip(), farm_->ports().api, std::chrono::milliseconds(300), 0, report), -1);
        EXPECT_GE(Clock::now() - start, 300ms);
        EXPECT_FALSE(fd.valid());
        const auto lines = log.Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].pane, common::LogPane::Debug);
        EXPECT_FALSE(lines[0].highlight);
        EXPECT_TRUE(std::regex_match(
            lines[0].text, std::regex("last error [0-9]+ select timeout for " +
                                      std::regex_replace(Board(b).ip(), std::regex("\\."), "\\.") + "!!\r\n")))
            << lines[0].text;
    }
    // ExchangeApi with a report that has neither sink still reports ConnectFailed.
    ApiExchange e = Exchange(kClosed, "devs", ReadStyle::Drain16K);
    e.connectTimeout = std::chrono::milliseconds(100);
    EXPECT_EQ(ExchangeApi(e, LinkReport{nullptr, nullptr}).error, ApiError::ConnectFailed);
}

TEST_F(ApiExchangeTest, PortZeroMeansTheServicePort) {
    common::UniqueFd fd;
    // Port 0 with the service port as the fifth argument connects to the service port.
    ASSERT_EQ(Stream_Connect(fd, Board(kNormal).ip(), 0, std::chrono::milliseconds(1000), farm_->ports().svc), 0);
    EXPECT_TRUE(fd.valid());
    // A connected socket is handed back blocking.
    EXPECT_EQ(::fcntl(fd.get(), F_GETFL) & O_NONBLOCK, 0);
}

// 1100 open descriptors push the new socket above 1024, the FD_SETSIZE limit of select(); the
// connect and a full exchange must still work there.
TEST_F(ApiExchangeTest, WorksWithMoreThan1024DescriptorsOpen) {
    std::vector<int> held;
    for (int i = 0; i < 1100; ++i) {
        int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        held.push_back(fd);
    }
    common::UniqueFd fd;
    ASSERT_EQ(Stream_Connect(fd, Board(kNormal).ip(), farm_->ports().api, std::chrono::milliseconds(1000)), 0);
    EXPECT_GT(fd.get(), 1024);
    fd.reset();
    const ApiReply reply = ExchangeApi(Exchange(kNormal, "summary", ReadStyle::Drain16K));
    EXPECT_EQ(reply.error, ApiError::None);
    for (int h : held) ::close(h);
}

// Plain connect with the monitor's own request and zero send and receive time-outs; the reply's
// STATUS description is the board's version.
TEST_F(ApiExchangeTest, StationPlainConnect) {
    ApiExchange e = Exchange(kNormal, "devs", ReadStyle::Single1M);
    e.connect = ConnectMethod::Plain;
    e.request = std::string(kMonitorDevsRequest);
    e.receiveTimeout = std::chrono::milliseconds(0);  // the monitor sets no time-outs
    e.sendTimeout = std::chrono::milliseconds(0);
    const ApiReply reply = ExchangeApi(e);
    ASSERT_EQ(reply.error, ApiError::None);
    EXPECT_EQ(reply.json["STATUS"][0]["Description"].asString(), Board(kNormal).profile().version);

    e.ip = Board(kClosed).ip();
    const ApiReply refused = ExchangeApi(e);
    EXPECT_EQ(refused.error, ApiError::ConnectFailed);
    EXPECT_EQ(refused.plainConnect.error, PlainConnectError::Refused);
    // A refused plain connect gives the "operation" line, which names the device's ip.
    EXPECT_EQ(StationConnectFailureLine(refused.plainConnect, e.ip, StationConnectUse::Operation),
              "请确认设备127.41.0.8已经打开并监听相应端口！\r\n");
}

TEST_F(ApiExchangeTest, StationPlainConnectToASilentAddressEndsAtItsBoundAsTimedOut) {
    common::UniqueFd fd;
    const auto start = Clock::now();
    // A plain connect to an address that never answers ends as TimedOut with ETIMEDOUT after at
    // least the 400 ms bound, and leaves no descriptor.
    const PlainConnectResult r =
        PlainConnect(fd, Board(kUnreachable).ip(), farm_->ports().api, std::chrono::milliseconds(400));
    const auto took = Clock::now() - start;
    EXPECT_EQ(r.error, PlainConnectError::TimedOut);
    EXPECT_EQ(r.code, ETIMEDOUT);
    EXPECT_FALSE(fd.valid());
    EXPECT_GE(took, 400ms);
    // The same timeout gives a different line for operation use and for monitor use.
    EXPECT_EQ(StationConnectFailureLine(r, Board(kUnreachable).ip(), StationConnectUse::Operation),
              "连接超时，请确认服务器端是否启动！\r\n");
    EXPECT_EQ(StationConnectFailureLine(r, Board(kUnreachable).ip(), StationConnectUse::Monitor),
              "连接超时，请确认设备是否已掉电！\r\n");

    // A refusal is not held to the bound, and a connected socket blocks again.
    const auto refusedStart = Clock::now();
    EXPECT_EQ(PlainConnect(fd, Board(kClosed).ip(), farm_->ports().api, std::chrono::milliseconds(5000)).error,
              PlainConnectError::Refused);
    // A refusal comes back well within the 5 s bound.
    EXPECT_LT(Clock::now() - refusedStart, 4s);
    ASSERT_TRUE(PlainConnect(fd, Board(kNormal).ip(), farm_->ports().api, std::chrono::milliseconds(5000)).ok());
    // After a successful plain connect the socket is blocking again.
    EXPECT_EQ(::fcntl(fd.get(), F_GETFL, 0) & O_NONBLOCK, 0);
}

// A NoReply exchange still delivers its request: the board logs the exact bytes and applies 72 to
// both warn limits.
TEST_F(ApiExchangeTest, CommandsWithoutAReplyStillReachTheBoard) {
    sim::Board& board = Board(kNormal);
    board.ClearReceived();
    ApiExchange e = Exchange(kNormal, "pgasetwarnsafe", ReadStyle::NoReply);
    e.request = ApiRequest("pgasetwarnsafe", "72,72");
    ASSERT_TRUE(ExchangeApi(e).ok());
    ASSERT_TRUE(board.WaitForApiRequests(1, 5s));
    EXPECT_EQ(board.received().apiRequests[0], R"({"parameter": "72,72", "command": "pgasetwarnsafe"})");
    EXPECT_EQ(board.state().warnLow, 72);
    EXPECT_EQ(board.state().warnHigh, 72);
}

}  // namespace

namespace {

// A stop descriptor made readable `after` from now, as a closing program does.
class LateStop {
public:
    // Opens the WakeFd, then starts a thread that sleeps for after and then wakes it; stop_ is
    // declared before waker_, so the jthread is joined before the descriptor is destroyed.
    explicit LateStop(std::chrono::milliseconds after) {
        EXPECT_TRUE(stop_.Open());
        waker_ = std::jthread([this, after] {
            std::this_thread::sleep_for(after);
            stop_.Wake();
        });
    }
    int fd() const { return stop_.fd(); }

private:
    common::WakeFd stop_;
    std::jthread waker_;
};

// A stop 200 ms in ends a plain connect to an address that never answers as Cancelled with
// ECANCELED, well before kPlainConnectBound, and the monitor line for it is empty.
TEST_F(ApiExchangeTest, AStopEndsAPlainConnectToAnAddressThatSwallowsItsSyns) {
    common::UniqueFd fd;
    LateStop stop(200ms);
    const auto start = Clock::now();
    const PlainConnectResult r =
        PlainConnect(fd, Board(kUnreachable).ip(), farm_->ports().api, kPlainConnectBound, stop.fd());
    EXPECT_EQ(r.error, PlainConnectError::Cancelled);
    EXPECT_EQ(r.code, ECANCELED);
    EXPECT_FALSE(fd.valid());
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_EQ(StationConnectFailureLine(r, Board(kUnreachable).ip(), StationConnectUse::Monitor), "");
}

// With a 20 s receive timeout, a stop at 200 ms still ends the exchange within 1 s, both for the
// silent board and for the unreachable one, with systemError ECANCELED.
TEST_F(ApiExchangeTest, AStopEndsAnExchangeWaitingOnASilentBoardOrAnUnreachableOne) {
    for (BoardIndex b : {kSilent, kUnreachable}) {
        ApiExchange e = Exchange(b, "devs", ReadStyle::Single1M);
        e.connect = ConnectMethod::Plain;
        e.receiveTimeout = 20s;
        LateStop stop(200ms);
        e.stopFd = stop.fd();
        const auto start = Clock::now();
        const ApiReply reply = ExchangeApi(e);
        EXPECT_LT(Clock::now() - start, 1s) << b;
        EXPECT_FALSE(reply.ok()) << b;
        EXPECT_EQ(reply.systemError, ECANCELED) << b;
    }
}

// A stop descriptor that is never woken does not disturb a plain exchange: the three pieces still
// arrive whole, in at least three receive calls.
TEST_F(ApiExchangeTest, AStopDescriptorThatStaysQuietChangesNoExchange) {
    common::WakeFd quiet;
    ASSERT_TRUE(quiet.Open());
    ApiExchange e = Exchange(kSplit, "devs", ReadStyle::Drain16K);
    e.connect = ConnectMethod::Plain;
    e.stopFd = quiet.fd();
    const ApiReply reply = ExchangeApi(e);
    ASSERT_EQ(reply.error, ApiError::None);
    EXPECT_GE(reply.receiveCalls, 3);
}

}  // namespace
