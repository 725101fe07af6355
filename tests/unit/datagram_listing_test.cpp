/*
 * Checks that SearchListing keeps one row per MAC as search replies arrive, fills each row's
 * columns from the record, and returns a version line when a row is first added. A reply for a MAC
 * already listed updates that row in place. How much of a record is read depends on the received
 * length passed with it, and the run time is formatted in the listing's language.
 */
#include "station/core/datagram_listing.h"

#include <gtest/gtest.h>

namespace {

// The host name starts with three extra bytes. The rows below show only "miner", so the listing
// drops those bytes.
devlink::DevRecord Reply(const std::string& mac, const std::string& ip, int32_t runSeconds) {
    devlink::DevRecord r;
    r.mac = mac;
    r.ip = ip;
    r.mask = "255.255.255.0";
    r.gateway = "10.0.0.1";
    r.runSeconds = runSeconds;
    r.temperature = 58;
    r.serverVersion = 10203;
    r.versionText = "v1";
    r.hostName = "\xEF\xBB\xBFminer";
    return r;
}

TEST(SearchListing, OneRowPerMacFilledByTheRecordsRules) {
    station::SearchListing list(common::Lang::Cn);
    // 90061 seconds is 86400 + 3600 + 60 + 1, which is one day, one hour, one minute and one
    // second. The version line renders serverVersion 10203 as 1.2.3.
    auto first = list.Update(Reply("AA", "10.0.0.5", 90061), 256);
    EXPECT_TRUE(first.added);
    EXPECT_EQ(first.versionLine, "1 Device 10.0.0.5 server version 1.2.3\r\n");
    EXPECT_EQ(list.rows()[0], (station::ListRow{"1", "10.0.0.5", "255.255.255.0", "10.0.0.1", "AA", "1天01时01分01秒",
                                                "58", "v1", "miner"}));

    auto again = list.Update(Reply("AA", "10.0.0.6", 0), 256);  // run time 0 leaves the old time
    EXPECT_FALSE(again.added);
    EXPECT_EQ(list.rows().size(), 1u);
    EXPECT_EQ(list.rows()[0][1], "10.0.0.6");
    EXPECT_EQ(list.rows()[0][5], "1天01时01分01秒");

    // The second argument is the received length. At 200 bytes the record carries no run time or
    // temperature, so columns 5 and 6 stay blank and no version line is produced. The new MAC
    // takes row number 2.
    auto shortOne = list.Update(Reply("BB", "10.0.0.7", 59), 200);  // short record: no time, no line
    EXPECT_TRUE(shortOne.versionLine.empty());
    EXPECT_EQ(list.rows()[1][0], "2");
    EXPECT_EQ(list.rows()[1][5], "");
    EXPECT_EQ(list.rows()[1][6], "");

    station::SearchListing en(common::Lang::En);
    en.Update(Reply("CC", "10.0.0.8", 90061), 256);
    // The English listing writes the same 90061 seconds with letter units.
    EXPECT_EQ(en.rows()[0][5], "1D01H01M01S");
}

}  // namespace
