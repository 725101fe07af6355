// The switch port locator against real net-snmp agents on loopback addresses: each agent is
// one switch whose forwarding table is served from a data file.
#include "farm/ops/switch_walk.h"

#include <cstdio>
#include <memory>

#include "common/text_codec.h"
#include "farm/ops/switch_locator.h"
#include "ops_harness.h"
#include "snmpd_agent.h"

namespace {

using namespace ops_test;
using farm_ops::SwitchPort;
using snmp_test::FdbRow;

// Standard error of the walk, kept apart from the test's own.
class Diagnostics {
public:
    // std::tmpfile may return null; the destructor and every later use must cope with that.
    Diagnostics() : file_(std::tmpfile()) {}
    ~Diagnostics() {
        if (file_) std::fclose(file_);
    }
    std::FILE* get() { return file_; }
    // Flushes and rewinds, then reads to the end, so each call returns everything written since
    // the object was created, not just the output since the last call.
    std::string Text() {
        std::fflush(file_);
        std::rewind(file_);
        std::string text;
        char buf[512];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) text.append(buf, n);
        return text;
    }

private:
    std::FILE* file_;
};

class SwitchWalk : public ::testing::Test {
protected:
    // Agents on the given addresses, all on one port of the test's own; the one at `endless`
    // answers every request with a new entry of its table.
    void StartAgents(const std::vector<std::pair<std::string, std::vector<FdbRow>>>& switches,
                     const std::string& endless = "") {
        // A free port can be taken again before the agents bind it, so up to five rounds each pick
        // a new port and restart every agent. All agents share one port, each on its own loopback
        // address, and only the last round's error is reported.
        std::string error;
        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = snmp_test::FreeUdpPort();
            ASSERT_NE(port_, 0);
            agents_.clear();
            bool all = true;
            for (const auto& [address, rows] : switches) {
                agents_.push_back(std::make_unique<snmp_test::SnmpdAgent>());
                if (address == endless) agents_.back()->UseScript("fdb_endless_pass_persist.py");
                if (!agents_.back()->Start(folder_.path(), address, port_, rows, error)) {
                    all = false;
                    break;
                }
            }
            if (all) return;
        }
        FAIL() << error;
    }
    // The options used by every walk: the community and the port that the agents were started on.
    farm_ops::SnmpOptions Options(const std::string& community = snmp_test::kCommunity) const {
        return {community, port_};
    }
    // The learned MAC of each configured port, in table order; a port with no match gives an empty
    // string.
    std::vector<std::string> Macs(const farm_ops::SwitchPortTable& table) const {
        std::vector<std::string> macs;
        for (const auto& p : table.Learned()) macs.push_back(p.mac);
        return macs;
    }

    TempFolder folder_;
    std::uint16_t port_ = 0;
    std::vector<std::unique_ptr<snmp_test::SnmpdAgent>> agents_;
    common::RecordingLogSink log_;
    Diagnostics diagnostics_;
};

TEST_F(SwitchWalk, TwoSwitchesEachMatchOnlyTheirOwnPorts) {
    const std::string a = "127.71.10.1", b = "127.71.10.2";
    StartAgents({{a,
                  {{1, "aa:00:00:00:00:01", 1},
                   {1, "aa:00:00:00:00:02", 2},
                   {1, "aa:00:00:00:00:03", 3},
                   {2, "aa:00:00:00:00:04", 4},
                   {1, "aa:00:00:00:00:99", 48}}},
                 {b,
                  {{1, "bb:00:00:00:00:01", 1},
                   {1, "bb:00:00:00:00:02", 2},
                   {1, "bb:00:00:00:00:03", 3},
                   {1, "bb:00:00:00:00:04", 4}}}});
    farm_ops::SwitchPortTable table;
    // The switch file format: a "switch:" line with the address, then "port:position" lines for
    // that switch. Entries on ports missing from the file, such as port 48 here, are not learned.
    std::string file = "switch:" + a + "\r\n";
    for (int p = 1; p <= 4; ++p) file += std::to_string(p) + ":A-0" + std::to_string(p) + "\r\n";
    file += "switch:" + b + "\r\n";
    for (int p = 1; p <= 4; ++p) file += std::to_string(p) + ":B-0" + std::to_string(p) + "\r\n";
    table.Replace(farm_ops::ParseSwitchPortFile(file));

    farm_ops::WalkSwitches(table, Options(), log_, nullptr, diagnostics_.get());
    // MACs come out upper-case without separators, switch by switch in file order.
    EXPECT_EQ(Macs(table), (std::vector<std::string>{"AA0000000001", "AA0000000002", "AA0000000003", "AA0000000004",
                                                     "BB0000000001", "BB0000000002", "BB0000000003", "BB0000000004"}))
        << diagnostics_.Text();
    // A lower-case query finds the entry learned in upper case.
    EXPECT_EQ(table.PositionOf("bb0000000004"), "B-04");
    // One debug line per learned port: switch address, port, position and MAC.
    EXPECT_EQ(log_.Joined(common::LogPane::Debug), a + " 1 A-01 AA0000000001\n" + a + " 2 A-02 AA0000000002\n" + a +
                                                       " 3 A-03 AA0000000003\n" + a + " 4 A-04 AA0000000004\n" + b +
                                                       " 1 B-01 BB0000000001\n" + b + " 2 B-02 BB0000000002\n" + b +
                                                       " 3 B-03 BB0000000003\n" + b + " 4 B-04 BB0000000004\n");
}

TEST_F(SwitchWalk, SinglePortUplinkAndExactPortTexts) {
    const std::string a = "127.71.11.1";
    StartAgents({{a,
                  {{1, "cc:00:00:00:00:0c", 12},
                   {1, "cc:00:00:00:00:07", 7},
                   {1, "cc:00:00:00:00:30", 48},
                   {3, "cc:00:00:00:00:31", 48}}}});
    // In the second case the expected "" for port 48, which holds two entries, and for the text
    // "07", which the agent serves as port 7, shows that neither gives a MAC. Port 12 still
    // matches.
    for (const auto& [ports, expected] : std::vector<std::pair<std::vector<SwitchPort>, std::vector<std::string>>>{
             {{{a, "12", "R12"}}, {"CC000000000C"}},
             {{{a, "48", "UP"}, {a, "07", "R07"}, {a, "12", "R12"}}, {"", "", "CC000000000C"}},
         }) {
        farm_ops::SwitchPortTable table;
        table.Replace(ports);
        farm_ops::WalkSwitches(table, Options(), log_, nullptr, diagnostics_.get());
        EXPECT_EQ(Macs(table), expected) << diagnostics_.Text();
    }
    // The diagnostics gathered from every walk in this test, checked once after both walks have
    // run.
    EXPECT_NE(diagnostics_.Text().find("End of MIB\n"), std::string::npos) << "the table is the agent's last subtree";
}

TEST_F(SwitchWalk, ASwitchThatDoesNotAnswerLeavesTheNextOneWalked) {
    const std::string silent = "127.71.12.9", a = "127.71.12.1";
    StartAgents({{a, {{1, "dd:00:00:00:00:01", 1}}}});
    farm_ops::SwitchPortTable table;
    // The silent address has no agent. Its port stays empty and its timeout goes to the
    // diagnostics, while the switch after it is still walked.
    table.Replace({{silent, "1", "S-01"}, {a, "1", "A-01"}});
    farm_ops::WalkSwitches(table, Options(), log_, nullptr, diagnostics_.get());
    EXPECT_EQ(Macs(table), (std::vector<std::string>{"", "DD0000000001"}));
    EXPECT_NE(diagnostics_.Text().find("Timeout: No Response from " + silent + "\n"), std::string::npos)
        << diagnostics_.Text();
}

TEST_F(SwitchWalk, AnEndlessTableIsCutAndKeepsWhatWasRead) {
    const std::string endless = "127.71.14.1", next = "127.71.14.2";
    StartAgents({{endless, {}}, {next, {{1, "dd:00:00:00:00:01", 1}}}}, endless);
    struct Case {
        std::size_t maxEntries;
        std::chrono::milliseconds deadline;
        std::string cut;
    };
    const Case cases[] = {
        {20, std::chrono::seconds(60), "Walk of " + endless + " cut after 20 entries; the entries read are kept\n"},
        {farm_ops::kDefaultWalkEntries, std::chrono::milliseconds(1500), "Walk of " + endless + " cut after 1500 ms"},
    };
    for (const Case& c : cases) {
        // A fresh sink for each case, so the search for the cut text cannot find the other case's
        // line.
        Diagnostics diagnostics;
        farm_ops::SwitchPortTable table;
        table.Replace({{endless, "7", "E-07"}, {next, "1", "N-01"}});
        farm_ops::SnmpOptions options = Options();
        options.maxEntries = c.maxEntries;
        options.deadline = c.deadline;
        // The first case is cut by the entry limit under a long deadline. The second keeps the
        // default entry limit, so the expected text is the deadline's.
        farm_ops::WalkSwitches(table, options, log_, nullptr, diagnostics.get());
        const std::vector<std::string> macs = Macs(table);
        ASSERT_EQ(macs.size(), 2u);
        EXPECT_EQ(macs[0].substr(0, 4), "0200") << "the entries read before the cut are kept";
        if (c.maxEntries == 20) {
            EXPECT_EQ(macs[0], "020000000013") << "the 20th entry, MAC ...00 to ...13";
        }
        EXPECT_EQ(macs[1], "DD0000000001") << "the next switch is walked";
        EXPECT_NE(diagnostics.Text().find(c.cut), std::string::npos) << diagnostics.Text();
    }
}

TEST_F(SwitchWalk, LocatorWalksOnItsThreadAndFeedsTheLookup) {
    const std::string a = "127.71.13.1";
    StartAgents({{a, {{1, "ee:00:00:00:00:05", 5}}}});
    const std::string file = folder_.File("switch.txt");
    ASSERT_TRUE(common::WriteTextFile(file, "switch:" + a + "\n5:R05\n6:R06\n"));

    farm_ops::SwitchLocator locator;
    // The table is still empty at this point, so the walk is refused before any request is sent.
    EXPECT_FALSE(locator.StartWalk(Options(), log_)) << "an empty table is not walked";
    ASSERT_TRUE(locator.LoadSwitchFile(file));
    EXPECT_FALSE(locator.StartWalk(Options(""), log_)) << "no community, no walk";
    ASSERT_TRUE(locator.StartWalk(Options(), log_));
    // The walk runs on the locator's own thread; the lookup is read only after waiting for it to
    // finish.
    ASSERT_TRUE(locator.WaitForWalk(std::chrono::seconds(30)));
    const farm::PositionLookup lookup = locator.Lookup();
    EXPECT_EQ(lookup("ee0000000005"), "R05");
    // Port 6 has a position but no forwarding entry, so its lookup gives nothing.
    EXPECT_EQ(lookup("ee0000000006"), std::nullopt);

    EXPECT_FALSE(locator.LoadSwitchFile(folder_.File("absent.txt")));
    EXPECT_EQ(locator.ports().Size(), 0u) << "a missing file leaves the table empty";
}

}  // namespace
