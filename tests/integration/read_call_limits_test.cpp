// The drain read styles stop after their number of receive calls even while the board is still
// sending: a reply in many more pieces than that is cut, not read to its end.
#include <gtest/gtest.h>

#include <string>

#include "link/miner_api.h"
#include "sim/farm.h"

namespace {

using namespace devlink;

constexpr const char* kBoard = "127.41.1.1";
constexpr std::size_t kReplyBytes = 4000;
// Far more pieces than any limit, so that pieces a late reader finds together still leave
// more receive calls than the limit before the reply's end.
constexpr int kPieces = 200;

TEST(ReadCallLimits, DrainStylesStopAtTheirCallLimitWhileTheBoardStillSends) {
    sim::Farm farm(sim::FarmOptions::Hermetic());
    sim::Faults faults;
    faults.replySize = kReplyBytes;
    faults.api.segments = kPieces;
    faults.api.segmentPauseMs = 5;
    farm.AddBoard(kBoard, sim::ModelProfile("QV-J3", kBoard), faults);
    std::string error;
    ASSERT_TRUE(farm.Start(error)) << error;

    struct Case {
        ReadStyle style;
        int calls;
    };
    for (const Case c : {Case{ReadStyle::Drain16K, 63}, Case{ReadStyle::Drain512, 8}}) {
        SCOPED_TRACE(static_cast<int>(c.style));
        ApiExchange e;
        e.ip = kBoard;
        e.port = farm.ports().api;
        e.connectTimeout = std::chrono::milliseconds(1000);
        e.request = ApiRequest("devs");
        e.style = c.style;
        const ApiReply reply = ExchangeApi(e, LinkReport{nullptr, nullptr});
        EXPECT_EQ(reply.receiveCalls, c.calls);
        EXPECT_GT(reply.received, 0u);
        EXPECT_LT(reply.received, kReplyBytes);
        EXPECT_EQ(reply.error, ApiError::NotJson) << ApiErrorName(reply.error);
    }
}

}  // namespace
