// What a hostile peer can put in one reply or request: nesting past any miner's, a reply
// past the largest read, numbers at the edges of their types.
#include <gtest/gtest.h>
#include <json/json.h>

#include <climits>
#include <string>

#include "farm/core/status_reading.h"
#include "farm/ops/operation_runner.h"
#include "link/miner_api.h"
#include "sim/board_replies.h"

namespace {

using devlink::ApiError;

// Each over-deep or oversized text must come back as NotJson instead of ending the process, while
// 60 levels under the root still parse.
TEST(ApiJsonLimits, DeepNestingAndOversizeAreNotJsonInsteadOfAnAbort) {
    struct Case {
        std::string text;
        ApiError expected;
    };
    // The 2000 brackets are refused whether or not they are closed, so depth counts, not just
    // balance.
    const std::string deep(2000, '[');
    const std::string deepObject = [] {
        std::string s;
        for (int i = 0; i < 1000; ++i) s += "{\"a\":";
        return s;
    }();
    for (const Case& c : {
             Case{deep, ApiError::NotJson},
             Case{deep + std::string(2000, ']'), ApiError::NotJson},
             Case{deepObject, ApiError::NotJson},
             Case{"{\"STATUS\":[{\"STATUS\":\"S\"}],\"x\":" + std::string(60, '[') + std::string(60, ']') + "}",
                  ApiError::None},
             Case{"{\"STATUS\":\"S\",\"pad\":\"" + std::string(devlink::kMaxApiJsonBytes, 'x') + "\"}",
                  ApiError::NotJson},
         }) {
        SCOPED_TRACE(c.text.substr(0, 40));
        Json::Value out;
        EXPECT_EQ(devlink::ParseApiReply(c.text, out), c.expected);
    }
}

TEST(ApiJsonLimits, MinersimTakesADeepRequestAsNotJson) {
    // The simulator's request parser also refuses 5000 open brackets.
    const sim::ApiRequestText request = sim::ParseApiRequestText(std::string(5000, '['));
    EXPECT_FALSE(request.json);
}

TEST(StatusReading, TheLargestChainNumberDoesNotWrapNegative) {
    const std::string text = R"({"STATUS":[{"STATUS":"S"}],"DEVS":[{"Name":"QV-J3","PGA":9223372036854775807},
        {"PGA":18446744073709551615},{"PGA":-9223372036854775808}]})";
    ASSERT_EQ(devlink::CheckApiReply(text), ApiError::None);
    const devlink::JsonView reply = devlink::JsonView::Root(text);
    farm::StatusReading reading;
    farm::ReadDevsReply(reply, *reply.Member("DEVS"), "ALL", true, common::Lang::En, reading);
    // The unsigned maximum reads as the signed 64-bit maximum. The most negative value comes out
    // one above it.
    EXPECT_EQ(reading.record.chains, "3(9223372036854775807 9223372036854775807 -9223372036854775807)");
}

TEST(BlinkPause, AnIntervalNearIntMaxStaysPositive) {
    using farm_ops::OperationRunner;
    // The result exceeds int, so the count is compared as long long.
    EXPECT_EQ(OperationRunner::BlinkPause(1, INT_MAX, 1).count(), static_cast<long long>(INT_MAX) + 1);
    EXPECT_EQ(OperationRunner::BlinkPause(0, INT_MAX, 1).count(), INT_MAX);
    // A negative interval with 1 first still gives 1 ms, not 0.
    EXPECT_EQ(OperationRunner::BlinkPause(1, -5, 3).count(), 1);
}

}  // namespace
