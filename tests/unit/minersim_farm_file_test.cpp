// The farm description that minersim reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/farm_file.h"

namespace {

using namespace sim;

TEST(FarmDescription, RangesModelsNamesAndFaults) {
    const char* text =
        "# two kinds of boards\n"
        "10.77.0.1-3 model=QV-P3 name=QV-P3x{n} pool=stratum+tcp://p:3333,w{last},x\r\n"
        "\n"
        "10.77.0.9 temps=70,,71 voltageset=none owner=none fault=svc-closed,silent split=3/100 "
        "errortxt=\"No chips\\nDNS problem\" reply-size=4096\n";
    std::vector<BoardSpec> boards;
    std::string error;
    ASSERT_TRUE(ParseFarmDescription(text, boards, error)) << error;
    ASSERT_EQ(boards.size(), 4u);

    EXPECT_EQ(boards[0].ip, "10.77.0.1");
    EXPECT_EQ(boards[2].ip, "10.77.0.3");
    EXPECT_EQ(boards[2].profile.model, "QV-P3");
    EXPECT_EQ(boards[2].profile.devName, "QV-P3x00003");
    ASSERT_EQ(boards[2].profile.pools.size(), 1u);
    EXPECT_EQ(boards[2].profile.pools[0].user, "w3");
    EXPECT_NE(boards[0].profile.mgmt.mac, boards[1].profile.mgmt.mac);

    // In the last line, an empty temperature slot stays unset and "none" clears voltageset and
    // owner. The quoted errortxt turns \n into a real newline. svc-closed touches only the svc
    // faults, and split=3/100 gives 3 segments with a 100 ms pause between them.
    const BoardSpec& odd = boards[3];
    EXPECT_EQ(odd.profile.model, "QV-J3");
    EXPECT_EQ(odd.profile.temps[0], 70.0);
    EXPECT_FALSE(odd.profile.temps[1].has_value());
    EXPECT_EQ(odd.profile.temps[2], 71.0);
    EXPECT_FALSE(odd.profile.voltageSet.has_value());
    EXPECT_FALSE(odd.profile.owner.has_value());
    EXPECT_EQ(odd.profile.errorTxt, "No chips\nDNS problem");
    EXPECT_TRUE(odd.faults.svc.closed);
    EXPECT_FALSE(odd.faults.api.closed);
    EXPECT_TRUE(odd.faults.api.silent);
    EXPECT_EQ(odd.faults.api.segments, 3);
    EXPECT_EQ(odd.faults.api.segmentPauseMs, 100);
    EXPECT_EQ(odd.faults.replySize, 4096u);
}

TEST(FarmDescription, ChainCountChangesKeepEveryChainDistinct) {
    std::vector<BoardSpec> boards;
    std::string error;
    // chains=4 makes four chains. ghs=1500 shows on chain 3 as 1500000 MHS av, and chains 2 and 3
    // get different serials.
    ASSERT_TRUE(ParseFarmDescription("10.1.1.1 chains=4 asics=60 ghs=1500", boards, error)) << error;
    const auto& chains = boards[0].profile.chains;
    ASSERT_EQ(chains.size(), 4u);
    EXPECT_EQ(chains[3].asics, 60);
    EXPECT_EQ(chains[3].mhsAv, 1500000.0);
    EXPECT_NE(chains[3].serial, chains[2].serial);
}

// rfind(c.error, 0) checks only that the message starts with the expected text, so anything after
// the prefix may vary. A reversed range such as 5-2 counts as not an address. An address already
// covered by an earlier range is reported as listed twice.
TEST(FarmDescription, ErrorsNameTheLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"10.0.0.1\n10.0.0.300", "line 2: not an address"},
        {"10.0.0.5-2", "line 1: not an address"},
        {"10.0.0.1 colour=red", "line 1: unknown key: colour"},
        {"10.0.0.1 fault=melted", "line 1: unknown fault: melted"},
        {"10.0.0.1 chains=many", "line 1: bad value for chains"},
        {"10.0.0.1 name=\"open", "line 1: unclosed double quote"},
        {"10.0.0.1-4\n10.0.0.3", "line 2: address listed twice: 10.0.0.3"},
        {"10.0.0.1 model", "line 1: expected KEY=VALUE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<BoardSpec> boards;
        std::string error;
        EXPECT_FALSE(ParseFarmDescription(c.text, boards, error));
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

}  // namespace
