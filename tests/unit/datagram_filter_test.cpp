/*
 * Checks how the link layer screens received datagrams. PassesAddressFilter tests an address text
 * against a netmask value and a begin/end range. ScreenDatagram sorts a received buffer into a
 * ListenVerdict. The datagrams come from dev_package's builders, so these tests also depend on
 * those byte layouts. The second ScreenDatagram test shows that rules holding a filter and a set
 * flag can change a report in place: its all-F target is replaced by the sender's address text.
 */
#include "link/datagram_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "common/ipv4.h"
#include "link/dev_package.h"

namespace {

using devlink::ListenVerdict;

// In these cases netmask 1 requires third octet 1, and begin and end bound the fourth octet
// inclusively, so 10 and 20 both pass while 9 and 21 fail. A text that is not a dotted address,
// such as a MAC target, passes unchecked.
TEST(AddressFilter, ThirdAndFourthOctets) {
    struct Case {
        const char* text;
        int netmask, begin, end;
        bool passes;
    };
    const Case cases[] = {
        {"192.168.1.15", 1, 10, 20, true},
        {"192.168.2.15", 1, 10, 20, false},
        {"192.168.1.21", 1, 10, 20, false},
        {"192.168.1.9", 1, 10, 20, false},
        {"192.168.1.10", 1, 10, 20, true},
        {"192.168.1.20", 1, 10, 20, true},
        {"0011223344AA", 1, 10, 20, true},  // a report's MAC target
        {"192.168.7.200", -1, -1, -1, true},
        {"192.168.7.200", -1, -1, 100, false},  // the fourth octet is checked
                                                // without NETMASK
        {"192.168.0.5", 0, -1, -1, true},
        {"192.168.1", 1, 10, 20, true},    // three parts: no fourth to check
        {"192.168.x.5", 0, -1, -1, true},  // a third part that is not a number reads as 0
    };
    // All four inputs go into the failure message, because the loop reports every case at the same
    // place.
    for (const auto& c : cases) {
        EXPECT_EQ(devlink::PassesAddressFilter(c.text, c.netmask, c.begin, c.end), c.passes)
            << c.text << " " << c.netmask << " " << c.begin << " " << c.end;
    }
}

// An Upgrade report with result 1, addressed to the given target text.
devlink::Bytes Report(const std::string& target) { return devlink::BuildReport(target, devlink::CMD_Upgrade, 1); }

// Default-built ListenRules hold no filter, so each verdict here depends only on the magic, the
// length and the packet type.
TEST(ScreenDatagram, DropsForeignAndRequestDatagrams) {
    devlink::ListenRules rules;
    struct Case {
        devlink::Bytes datagram;
        ListenVerdict verdict;
    };
    // Reversing the first four bytes reverses the magic, which gives WrongMagic because the magic
    // is read little-endian.
    devlink::Bytes swapped = Report("x");
    std::swap(swapped[0], swapped[3]);
    std::swap(swapped[1], swapped[2]);
    const Case cases[] = {
        {Report("x"), ListenVerdict::Queue},
        {swapped, ListenVerdict::WrongMagic},
        {devlink::BuildSearch(), ListenVerdict::Request},
        {devlink::BuildDevSetting({}), ListenVerdict::Request},
        {devlink::BuildCommand("x", devlink::CMD_LedTest), ListenVerdict::Request},
        {devlink::BuildNetLedFlicker("x"), ListenVerdict::Queue},  // not a type the boards answer, but not dropped here
        {devlink::Bytes{0x41, 0x5A, 0x5A, 0xF0}, ListenVerdict::Short},
    };
    for (const auto& c : cases) {
        devlink::Bytes buf = c.datagram;
        // A copy is screened because ScreenDatagram takes a writable buffer and may change it.
        EXPECT_EQ(devlink::ScreenDatagram(buf, buf.size(), 0x7F000001, rules), c.verdict);
    }
}

// The filter requires third octet 1 and fourth octet 10..20. The true flag in the rules turns on
// the target rewrite.
TEST(ScreenDatagram, ScoutrelFiltersAndNamesTheSenderOfAnEveryBoardReport) {
    devlink::AddressFilter filter;
    filter.Set(1, 10, 20);
    devlink::ListenRules rules{&filter, true};
    const uint32_t sender = *common::ParseIpv4("192.168.1.15");

    devlink::Bytes all = Report("FFFFFFFFFFFF");
    ASSERT_EQ(devlink::ScreenDatagram(all, all.size(), sender, rules), ListenVerdict::Queue);
    devlink::DevReport r;
    ASSERT_TRUE(devlink::ParseReport(all, r));
    // The all-F target comes back as the sender's address text.
    EXPECT_EQ(r.target, "192.168.1.15");
    // The address written at byte 8 is 12 characters long, so bytes 20 through 39 must be zero,
    // with none of the old F's left in the slot.
    for (std::size_t i = 8 + 12; i < 40; ++i) EXPECT_EQ(all[i], 0) << i;

    devlink::DevRecord reply;
    reply.ip = "192.168.2.15";
    devlink::Bytes outside = devlink::BuildDevRecord(devlink::PKT_SearchReply, reply);
    // This reply's address has third octet 2 and fails the filter. The next one, third octet 1 and
    // fourth 15, passes.
    EXPECT_EQ(devlink::ScreenDatagram(outside, outside.size(), sender, rules), ListenVerdict::Filtered);
    reply.ip = "192.168.1.15";
    devlink::Bytes inside = devlink::BuildDevRecord(devlink::PKT_SearchReply, reply);
    EXPECT_EQ(devlink::ScreenDatagram(inside, inside.size(), sender, rules), ListenVerdict::Queue);

    // Rigvane keeps the target as it came.
    devlink::Bytes kept = Report("FFFFFFFFFFFF");
    // With neither a filter nor a rewrite flag, the report is queued untouched.
    devlink::ListenRules rigvane;
    ASSERT_EQ(devlink::ScreenDatagram(kept, kept.size(), sender, rigvane), ListenVerdict::Queue);
    ASSERT_TRUE(devlink::ParseReport(kept, r));
    EXPECT_EQ(r.target, "FFFFFFFFFFFF");
}

}  // namespace
