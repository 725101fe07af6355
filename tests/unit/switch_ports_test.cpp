// The switch-port file, the position list, and the pieces of the switch walk that read what an
// agent returns.
#include "farm/ops/switch_ports.h"

#include <gtest/gtest.h>

#include <thread>

#include "farm/ops/position_list.h"
#include "farm/ops/switch_walk.h"

namespace {

using farm_ops::SwitchPort;

// A "switch" line sets the address for the port lines after it. Blanks and "\r" around the
// address, port and position are dropped. The port "07" stays as written. Remark and blank lines
// give no entry.
TEST(SwitchPortFile, Lines) {
    const std::string text =
        "1:R00-01\r\n"  // before the first switch: a switch with no address
        "  switch:192.168.1.250  \r\n"
        "\t2 : R01-02 \r\n"
        "07:R01-07:spare\n"  // the position ends at a second ":"
        "just a remark\n"
        "\n"
        "switch:192.168.1.251:161\n"  // the address ends at a second ":"
        "12:R02-12\n"
        "switch\n"  // no ":": a switch with an empty address
        "3:R03-03";
    // Each entry is {switch address, port, position}.
    const std::vector<SwitchPort> expected = {
        {"", "1", "R00-01"},
        {"192.168.1.250", "2", "R01-02"},
        {"192.168.1.250", "07", "R01-07"},
        {"192.168.1.251", "12", "R02-12"},
        {"", "3", "R03-03"},
    };
    EXPECT_EQ(farm_ops::ParseSwitchPortFile(text), expected);
    // Empty text, or a switch line with no port lines after it, gives no entries.
    EXPECT_TRUE(farm_ops::ParseSwitchPortFile("").empty());
    EXPECT_TRUE(farm_ops::ParseSwitchPortFile("switch:10.0.0.1\n").empty());
}

// Ports fills in the table's current generation, which SetMac must be given. The second argument
// indexes the port list, so index 1 is the "R2" port. Finding "aabbcc000001" after setting
// "AABBCC000001" shows the lookup ignores case.
TEST(SwitchPortTable, LookupAndGenerations) {
    farm_ops::SwitchPortTable table;
    table.Replace({{"10.0.0.1", "1", "R1"}, {"10.0.0.1", "2", "R2"}});
    std::uint64_t generation = 0;
    table.Ports(&generation);
    EXPECT_EQ(table.PositionOf("AABBCC000001"), std::nullopt) << "nothing learned yet";
    EXPECT_TRUE(table.SetMac(generation, 1, "AABBCC000001"));
    EXPECT_EQ(table.PositionOf("aabbcc000001"), "R2");
    EXPECT_EQ(table.PositionOf(""), std::nullopt);

    // Replace makes a new table with one port. A MAC set with the old generation is refused, and
    // the MAC learned before is gone.
    table.Replace({{"10.0.0.1", "1", "R9"}});
    EXPECT_FALSE(table.SetMac(generation, 0, "AABBCC000002")) << "a walk of the old table changes nothing";
    EXPECT_EQ(table.PositionOf("AABBCC000001"), std::nullopt) << "a reload starts without MACs";
    // Index 5 lies past the single port, and this call with generation + 1 also returns false.
    EXPECT_FALSE(table.SetMac(generation + 1, 5, "AABBCC000002"));
}

// One thread keeps switching port 0 between two MACs while this thread looks up both. If both were
// ever found at once, the port would be holding two MACs together.
TEST(SwitchPortTable, ReadersSeeWholeMacs) {
    farm_ops::SwitchPortTable table;
    table.Replace({{"10.0.0.1", "1", "R1"}});
    std::uint64_t generation = 0;
    table.Ports(&generation);
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) table.SetMac(generation, 0, i % 2 ? "AABBCC000001" : "112233445566");
    });
    for (int i = 0; i < 2000; ++i) {
        const auto a = table.PositionOf("AABBCC000001");
        const auto b = table.PositionOf("112233445566");
        ASSERT_TRUE(!a || !b) << "one MAC at a time";
    }
    writer.join();
}

// The "TYPE: " prefix and the quotes around a string value are dropped. A bare number passes
// through unchanged, and empty text gives an empty port.
TEST(SwitchWalkParts, PortFromRendering) {
    EXPECT_EQ(farm_ops::PortFromRendering("INTEGER: 17"), "17");
    EXPECT_EQ(farm_ops::PortFromRendering("Gauge32: 48"), "48");
    EXPECT_EQ(farm_ops::PortFromRendering("17"), "17");
    EXPECT_EQ(farm_ops::PortFromRendering("STRING: \"7\""), "7");
    EXPECT_EQ(farm_ops::PortFromRendering(""), "");
}

TEST(SwitchWalkParts, MacFromEntryName) {
    // After the same fourteen leading arcs, the last six are MAC bytes written as two uppercase
    // hex digits each: 0xAA, 0xBB, 0xCC, 0, 0x11, 0x22 gives "AABBCC001122", with 0 shown as "00".
    std::vector<unsigned long> name = {1, 3, 6, 1, 2, 1, 17, 7, 1, 2, 2, 1, 2, 1, 0xAA, 0xBB, 0xCC, 0, 0x11, 0x22};
    EXPECT_EQ(farm_ops::MacFromEntryName(name), "AABBCC001122");
    name.back() = 256;
    EXPECT_EQ(farm_ops::MacFromEntryName(name), std::nullopt) << "not a byte";
    // This name has sixteen arcs, only two after the same fourteen-arc start, so no MAC is read
    // from it.
    EXPECT_EQ(farm_ops::MacFromEntryName({1, 3, 6, 1, 2, 1, 17, 7, 1, 2, 2, 1, 2, 1, 2, 3}), std::nullopt);
}

// The header row gives no entry. The address, MAC and position come from the second, sixth and
// seventh fields. The MAC keeps its leading quote, and fields past the seventh are ignored.
TEST(PositionList, Entries) {
    const std::string text =
        "序号,IP地址,版本,老化状态,运行时间,MAC地址,位置\r\n"
        "1,10.0.0.1,v,s,t,'AABBCC000001,R01-01,more,fields\r\n"
        "2,10.0.0.2,v,s,t,AABBCC000002\r\n"  // no position field
        "3,10.0.0.3\r\n"
        "4\r\n"  // one field: no entry
        "\r\n";
    // Missing trailing fields become empty strings, and every entry starts Offline.
    const std::vector<farm_ops::PositionEntry> expected = {
        {"10.0.0.1", "'AABBCC000001", "R01-01", farm_ops::PositionState::Offline},
        {"10.0.0.2", "AABBCC000002", "", farm_ops::PositionState::Offline},
        {"10.0.0.3", "", "", farm_ops::PositionState::Offline},
    };
    EXPECT_EQ(farm_ops::PositionEntriesOf(text), expected);
}

}  // namespace
