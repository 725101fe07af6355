// The pools JSON and the worker suffix, as plain text functions.
#include <gtest/gtest.h>

#include "farm/ops/pool_assignment.h"

namespace {

using farm_ops::BuildPoolsJson;
using farm_ops::PoolRows;
using farm_ops::PoolsJson;

// Each disabled or unfilled slot is expected as this object with three empty strings, so every
// expected text lists exactly four pools.
const std::string kEmpty = R"({"url":"","user":"","pass":""})";

// Rows 1 to 3 are disabled but hold the filler "ignored". The expected output shows them as empty
// objects, so each test built on this also checks that a disabled row's texts are not copied.
PoolRows FirstRowOnly(int type) {
    PoolRows rows;
    // The members run: enabled flag, url, worker, password, suffix type.
    rows[0] = {true, "stratum+tcp://pool.example:9560", "W", "pw", type};
    for (int i = 1; i < 4; ++i) rows[static_cast<std::size_t>(i)] = {false, "ignored", "ignored", "ignored", 0};
    return rows;
}

// Type 0 appends the IP with each dot turned to 'x', and an unreadable IP gives 255x255x255x255.
// Type 1 appends the MAC as given, and an empty MAC still leaves the dot. Type 2 and the unknown
// type 7 leave the worker bare.
TEST(OpsPoolsJson, FirstRowBySuffixMode) {
    struct Case {
        int type;
        std::string ip;
        std::string mac;
        std::string user;
    } cases[] = {
        {0, "10.0.0.7", "0200AABBCCDD", "W.10x0x0x7"},
        {0, "192.168.1.10", "", "W.192x168x1x10"},
        {0, "not an address", "", "W.255x255x255x255"},
        {1, "10.0.0.7", "0200AABBCCDD", "W.0200AABBCCDD"},
        {1, "10.0.0.7", "", "W."},
        {2, "10.0.0.7", "0200AABBCCDD", "W"},
        {7, "10.0.0.7", "0200AABBCCDD", "W"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        const PoolsJson json = BuildPoolsJson(FirstRowOnly(c.type), c.ip, c.mac);
        ASSERT_TRUE(json.ok());
        EXPECT_EQ(json.text, R"({"pools":[{"url":"stratum+tcp://pool.example:9560","user":")" + c.user +
                                 R"(","pass":"pw"},)" + kEmpty + "," + kEmpty + "," + kEmpty + "]}");
    }
}

// Row index 2 is disabled by i != 2. Its slot stays in place as an empty object rather than being
// dropped, so row 4 still comes fourth. Type 2 keeps every user unchanged.
TEST(OpsPoolsJson, EveryEnabledRowInOrder) {
    PoolRows rows;
    for (int i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i + 1);
        rows[static_cast<std::size_t>(i)] = {i != 2, "u" + n, "w" + n, "p" + n, 2};
    }
    EXPECT_EQ(BuildPoolsJson(rows, "10.0.0.1", "").text,
              R"({"pools":[{"url":"u1","user":"w1","pass":"p1"},{"url":"u2","user":"w2","pass":"p2"},)" + kEmpty +
                  R"(,{"url":"u4","user":"w4","pass":"p4"}]})");
}

TEST(OpsPoolsJson, UpTo1023BytesAndNoTextThatEndsAString) {
    // The frame is the output's length minus its url, which is everything the url does not supply.
    // A url of 1023 minus frame characters then makes the whole text exactly 1023 bytes, and one
    // more character is refused.
    const std::size_t frame =
        BuildPoolsJson(FirstRowOnly(2), "", "").text.size() - std::string("stratum+tcp://pool.example:9560").size();
    PoolRows rows = FirstRowOnly(2);
    rows[0].url = std::string(1023 - frame, 'u');
    EXPECT_TRUE(BuildPoolsJson(rows, "", "").ok());
    EXPECT_EQ(BuildPoolsJson(rows, "", "").text.size(), 1023u);
    rows[0].url += "u";
    EXPECT_EQ(BuildPoolsJson(rows, "", "").problem, PoolsJson::Problem::TooLong);

    // Each edit puts a quote, a backslash or a control character into one field. The reported row
    // is 1-based: index 0 reports 1 and index 3 reports 4.
    struct Case {
        std::function<void(PoolRows&)> edit;
        int row;
        farm_ops::PoolField field;
    } cases[] = {
        {[](PoolRows& r) { r[0].url = "a\"b"; }, 1, farm_ops::PoolField::Url},
        {[](PoolRows& r) { r[0].worker = "a\\"; }, 1, farm_ops::PoolField::Worker},
        {[](PoolRows& r) {
             r[3] = {true, "u", "w", "p\t", 2};
         },
         4, farm_ops::PoolField::Password},
        {[](PoolRows& r) { r[0].type = 1; }, 1, farm_ops::PoolField::Worker},  // the MAC below
    };
    for (const auto& c : cases) {
        PoolRows edited = FirstRowOnly(2);
        c.edit(edited);
        // Only a type 1 row uses the MAC, so its CR LF matters only in the last case. The first
        // three cases fail only on their own edits.
        const PoolsJson json = BuildPoolsJson(edited, "10.0.0.1", "AA\r\n");
        EXPECT_EQ(json.problem, PoolsJson::Problem::UnsafeText);
        EXPECT_EQ(json.row, c.row);
        EXPECT_EQ(json.field, c.field);
    }
    // A disabled row's texts are never sent, so they cannot break anything.
    PoolRows disabled = FirstRowOnly(2);
    disabled[1] = {false, "\"", "\\", "\n", 0};
    EXPECT_TRUE(BuildPoolsJson(disabled, "", "").ok());
}

}  // namespace
