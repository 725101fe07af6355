// The miner API client's texts and checks that need no socket: time-out conversion, request
// text, envelope check against real miners' replies, and the station's connect lines.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "common/unique_fd.h"
#include "link/miner_api.h"

namespace {

using namespace devlink;

// Reads the whole fixture in binary mode so the trailing NUL byte survives. A missing file leaves
// the string empty, which the callers then reject with their ASSERTs.
std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(FIXTURES_DIR) + "/cgminer-family/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each case checks the split and the round trip. For example, 1500 ms gives 1 s and 500000 µs, and
// Duration() must give back exactly 1500 ms.
TEST(ConnectTimeout, MillisecondsSplitIntoSecondsAndMicroseconds) {
    struct Case {
        int ms;
        long seconds;
        long micro;
    };
    // The cases cover a whole number of seconds (2000 gives 2 s and 0 µs) and values below one
    // second (100 and 999), where the seconds part must be 0.
    for (const Case c : {Case{1500, 1, 500000}, Case{100, 0, 100000}, Case{2000, 2, 0}, Case{999, 0, 999000}}) {
        SCOPED_TRACE(c.ms);
        const ConnectTimeout t = ConnectTimeoutOf(std::chrono::milliseconds(c.ms));
        EXPECT_EQ(t.seconds, c.seconds);
        EXPECT_EQ(t.microseconds, c.micro);
        EXPECT_EQ(t.Duration(), std::chrono::milliseconds(c.ms));
    }
}

// Time-outs longer than an int of milliseconds reach the socket whole, not wrapped round.
TEST(ConnectTimeout, LongTimeOutsReachTheSocketOptionWhole) {
    // 3'000'000'500 ms splits into 3'000'000 s plus 500 ms, which is 500'000 µs.
    const std::chrono::milliseconds longWait(3'000'000'500LL);
    const ConnectTimeout t = ConnectTimeoutOf(longWait);
    EXPECT_EQ(t.seconds, 3'000'000);
    EXPECT_EQ(t.microseconds, 500'000);
    EXPECT_EQ(t.Duration(), longWait);

    // A real TCP socket is needed because the check reads the option back from the kernel rather
    // than trusting the computed value.
    const common::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(fd);
    struct Case {
        std::chrono::milliseconds set;
        long seconds;
        long micro;
    };
    // Zero and a negative time-out must both be accepted by SetReceiveTimeout, and both read back
    // as 0 s and 0 µs.
    for (const Case c : {Case{longWait, 3'000'000, 500'000}, Case{std::chrono::milliseconds(1500), 1, 500'000},
                         Case{std::chrono::milliseconds(0), 0, 0}, Case{std::chrono::milliseconds(-5), 0, 0}}) {
        SCOPED_TRACE(c.set.count());
        ASSERT_TRUE(SetReceiveTimeout(fd.get(), c.set));
        timeval tv{};
        socklen_t len = sizeof tv;
        ASSERT_EQ(::getsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, &len), 0);
        EXPECT_EQ(tv.tv_sec, c.seconds);
        // The kernel keeps the time-out in jiffies: the microseconds come back rounded.
        EXPECT_NEAR(static_cast<double>(tv.tv_usec), static_cast<double>(c.micro), 10'000.0);
    }
}

// The request must match character for character, key order and spacing included. Without a
// parameter, the parameter member is still written, as an empty string.
TEST(ApiRequest, ParameterFirstWithOneBlankAfterColonsAndComma) {
    EXPECT_EQ(ApiRequest("devs"), R"({"parameter": "", "command": "devs"})");
    EXPECT_EQ(ApiRequest("pgasetwarnsafe", "72,80"), R"({"parameter": "72,80", "command": "pgasetwarnsafe"})");
}

// Even the replies to an unknown command and to non-JSON input must pass, because those error
// replies still carry the STATUS envelope.
TEST(ReplyEnvelope, RealMinersRepliesPass) {
    for (const char* name :
         {"devs.bin", "summary.bin", "pools.bin", "version.bin", "unknown.bin", "notjson.bin", "bfgminer/devs.bin",
          "bfgminer/summary.bin", "bfgminer/pools.bin", "bfgminer/unknown.bin"}) {
        SCOPED_TRACE(name);
        std::string bytes = Fixture(name);
        ASSERT_FALSE(bytes.empty());
        // Every fixture ends in the NUL byte the miner sends after its reply. It is removed so
        // ParseApiReply sees only the JSON text.
        ASSERT_EQ(bytes.back(), '\0');
        bytes.pop_back();
        Json::Value reply;
        EXPECT_EQ(ParseApiReply(bytes, reply), ApiError::None);
    }
}

TEST(ReplyEnvelope, PayloadArrayOnlyWhenPresentAndNotEmpty) {
    Json::Value reply;
    std::string cg = Fixture("devs.bin");
    // Here only the text before the first NUL is parsed, which also strips the terminator.
    ASSERT_EQ(ParseApiReply(cg.substr(0, cg.find('\0')), reply), ApiError::None);
    EXPECT_EQ(PayloadArray(reply, "DEVS"), nullptr);  // cgminer without devices leaves DEVS out

    std::string bfg = Fixture("bfgminer/devs.bin");
    ASSERT_EQ(ParseApiReply(bfg.substr(0, bfg.find('\0')), reply), ApiError::None);
    ASSERT_NE(PayloadArray(reply, "DEVS"), nullptr);
    // The bfgminer devs fixture holds one device, so a present, non-empty array comes back whole.
    EXPECT_EQ(PayloadArray(reply, "DEVS")->size(), 1u);

    // An empty DEVS array and a DEVS that is an object both give nullptr. Callers therefore only
    // ever receive arrays with at least one element.
    ASSERT_EQ(ParseApiReply(R"({"STATUS":[{}],"DEVS":[]})", reply), ApiError::None);
    EXPECT_EQ(PayloadArray(reply, "DEVS"), nullptr);
    ASSERT_EQ(ParseApiReply(R"({"STATUS":[{}],"DEVS":{"PGA":0}})", reply), ApiError::None);
    EXPECT_EQ(PayloadArray(reply, "DEVS"), nullptr);
}

// No STATUS member, a null STATUS, a top-level array and a bare number all give NoStatus.
// Truncated, empty or plain-text input gives NotJson. Comments around the object are accepted, and
// so is a STATUS that is a string rather than an array.
TEST(ReplyEnvelope, WhatCountsAsNotParseable) {
    struct Case {
        const char* text;
        ApiError expected;
    };
    const Case cases[] = {
        {R"({"DEVS":[{"PGA":0}],"id":1})", ApiError::NoStatus},
        {R"({"STATUS":null,"DEVS":[{"PGA":0}]})", ApiError::NoStatus},
        {R"([{"STATUS":[]}])", ApiError::NoStatus},
        {"42", ApiError::NoStatus},
        {R"({"STATUS":[{"STATUS":"S"}],"DEVS":[)", ApiError::NotJson},
        {"", ApiError::NotJson},
        {"not json", ApiError::NotJson},
        {"/* the miner's banner */ {\"STATUS\":[{\"STATUS\":\"S\"}]} // end", ApiError::None},
        {R"({"STATUS":"RESTART"})", ApiError::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Json::Value reply;
        EXPECT_EQ(ParseApiReply(c.text, reply), c.expected);
    }
}

// Drain16K reads up to 16384 bytes per call, for at most 63 calls, into a 1048576-byte buffer.
// Drain512 reads 8 calls of 512 bytes, which is 4096 bytes, into a 4097-byte buffer. The Single
// styles read once, with perCall one byte below the buffer size (4095 of 4096, 1048575 of
// 1048576).
TEST(ReadStyles, BuffersAndCallLimits) {
    struct Case {
        ReadStyle style;
        std::size_t buffer, perCall;
        int calls;
    };
    for (const Case c : {Case{ReadStyle::Drain16K, 1048576, 16384, 63}, Case{ReadStyle::Drain512, 4097, 512, 8},
                         Case{ReadStyle::Single4K, 4096, 4095, 1}, Case{ReadStyle::Single1M, 1048576, 1048575, 1}}) {
        const ReadStyleLimits s = LimitsOf(c.style);
        EXPECT_EQ(s.buffer, c.buffer);
        EXPECT_EQ(s.perCall, c.perCall);
        EXPECT_EQ(s.maxCalls, c.calls);
    }
}

// The line depends on both the error kind and the use. Refused and timed-out connects each have a
// fixed text per use. Any other code, such as ENETUNREACH, falls to a generic line carrying the
// number 101. Only the Operation lines for refused and other errors name the address.
TEST(StationConnect, LineByKindAndUse) {
    struct Case {
        int code;
        StationConnectUse use;
        const char* line;
    };
    const Case cases[] = {
        {ECONNREFUSED, StationConnectUse::Operation, "请确认设备10.0.0.9已经打开并监听相应端口！\r\n"},
        {ECONNREFUSED, StationConnectUse::Monitor, "请确认设备监听端口是否正确！\r\n"},
        {ETIMEDOUT, StationConnectUse::Operation, "连接超时，请确认服务器端是否启动！\r\n"},
        {ETIMEDOUT, StationConnectUse::Monitor, "连接超时，请确认设备是否已掉电！\r\n"},
        {ENETUNREACH, StationConnectUse::Operation, "操作设备10.0.0.9，未知错误：101\r\n"},
        {ENETUNREACH, StationConnectUse::Monitor, "1未知错误：101\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The result pairs the classified kind with the raw errno, so the generic line can print
        // the number when the kind has no text of its own.
        const PlainConnectResult r{ClassifyConnectError(c.code), c.code};
        EXPECT_EQ(StationConnectFailureLine(r, "10.0.0.9", c.use), c.line);
    }
}

}  // namespace
