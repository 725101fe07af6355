// The events of one scan against what the history knew: a table of state pairs and the
// events each must give, and the rules for miners a scan did not list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "farm/core/classify.h"
#include "farm/history/miner_changes.h"
#include "farm/history/scan_snapshot.h"

namespace {

using farm_history::CompareScan;
using farm_history::EventKind;
using farm_history::MinerClass;
using farm_history::MinerSnapshot;
using farm_history::MinerState;

// Passed to CompareScan as the high-temperature threshold; a reading must lie above it, as the
// 80.5 and 80.0 cases show.
constexpr double kHighTemp = 80;

// Keeps only the kinds, in order, so a case can list the events it expects.
std::vector<EventKind> Kinds(const farm_history::MinerChanges& changes) {
    std::vector<EventKind> kinds;
    for (const auto& e : changes.events) kinds.push_back(e.kind);
    return kinds;
}

// Tells CompareScan that every address lay inside the scanned ranges.
bool AllCovered(const std::string&) { return true; }

struct Case {
    const char* name;
    MinerState was;
    MinerSnapshot now;
    std::vector<EventKind> events;
};

// Each case stores one known state under key "M", lists one snapshot and expects its events in the
// given order.
TEST(HistoryChanges, StatePairsGiveTheirEvents) {
    // The last field of a known state is its hot flag, which the "cooled" case sets.
    const MinerState normal{"M", "10.0.0.1", MinerClass::Normal, "Aging...", false};
    const MinerSnapshot same{"M", "10.0.0.1", MinerClass::Normal, "Aging...", 70.0, 5000};
    // Copies the snapshot and applies one change, so each case differs from the unchanged one in a
    // single way.
    auto with = [](MinerSnapshot s, auto change) {
        change(s);
        return s;
    };
    auto was = [&](auto change) {
        MinerState s = normal;
        change(s);
        return s;
    };
    // An offline snapshot gives only WentOffline, whatever its aging and temperature; one back
    // from offline gives CameBack, then BecameLow if it came back low; a missing reading raises
    // nothing for a cool miner; offline to offline is silent.
    const std::vector<Case> cases = {
        {"unchanged", normal, same, {}},
        {"dropped to low", normal, with(same, [](auto& s) { s.minerClass = MinerClass::Low; }), {EventKind::BecameLow}},
        {"recovered", was([](auto& s) { s.minerClass = MinerClass::Low; }), same, {EventKind::Recovered}},
        {"listed without hashrate",
         normal,
         with(same,
              [](auto& s) {
                  s.minerClass = MinerClass::Offline;
                  s.aging = "ignored";
                  s.temperature.reset();
              }),
         {EventKind::WentOffline}},
        {"back, normal", was([](auto& s) { s.minerClass = MinerClass::Offline; }), same, {EventKind::CameBack}},
        {"back, low",
         was([](auto& s) { s.minerClass = MinerClass::Offline; }),
         with(same, [](auto& s) { s.minerClass = MinerClass::Low; }),
         {EventKind::CameBack, EventKind::BecameLow}},
        {"aging decided", normal, with(same, [](auto& s) { s.aging = "Aging Success"; }), {EventKind::AgingChanged}},
        {"above HIGHTEMP", normal, with(same, [](auto& s) { s.temperature = 80.5; }), {EventKind::TempHigh}},
        {"at HIGHTEMP is not above", normal, with(same, [](auto& s) { s.temperature = 80.0; }), {}},
        {"cooled", was([](auto& s) { s.hot = true; }), same, {EventKind::TempNormal}},
        {"no reading keeps cool", normal, with(same, [](auto& s) { s.temperature.reset(); }), {}},
        {"new address", normal, with(same, [](auto& s) { s.ip = "10.0.0.9"; }), {EventKind::AddressChanged}},
        {"offline stays offline",
         was([](auto& s) { s.minerClass = MinerClass::Offline; }),
         with(same, [](auto& s) { s.minerClass = MinerClass::Offline; }),
         {}},
    };
    for (const Case& c : cases) {
        const farm_history::KnownStates known{{"M", c.was}};
        // The time 1000 is stamped on every event.
        const auto changes = CompareScan(known, {c.now}, AllCovered, kHighTemp, 1000);
        EXPECT_EQ(Kinds(changes), c.events) << c.name;
        for (const auto& e : changes.events) {
            EXPECT_EQ(e.at, 1000) << c.name;
            EXPECT_EQ(e.key, "M") << c.name;
        }
        // The states to store are non-empty exactly when the case expects events.
        EXPECT_EQ(changes.updated.empty(), c.events.empty()) << c.name << ": a change is stored with its event";
    }
}

// before and after hold the old and new address, and the stored state takes the new one.
TEST(HistoryChanges, AnAddressChangeNamesBothAddresses) {
    const farm_history::KnownStates known{{"M", {"M", "10.0.0.1", MinerClass::Normal, "", false}}};
    const auto changes =
        CompareScan(known, {{"M", "10.0.0.9", MinerClass::Normal, "", std::nullopt, 1}}, AllCovered, kHighTemp, 1);
    ASSERT_EQ(changes.events.size(), 1u);
    EXPECT_EQ(changes.events[0].before, "10.0.0.1");
    EXPECT_EQ(changes.events[0].after, "10.0.0.9");
    ASSERT_EQ(changes.updated.size(), 1u);
    EXPECT_EQ(changes.updated[0].ip, "10.0.0.9");
}

// A key the history does not know gives one Appeared event even when listed twice, with the class
// text "low" as its after.
TEST(HistoryChanges, ANewMinerAppearsOnceEvenWhenListedTwice) {
    const MinerSnapshot m{"M", "10.0.0.1", MinerClass::Low, "", std::nullopt, 1};
    const auto changes = CompareScan({}, {m, m}, AllCovered, kHighTemp, 1);
    EXPECT_EQ(Kinds(changes), std::vector<EventKind>{EventKind::Appeared});
    EXPECT_EQ(changes.events[0].after, "low");
}

TEST(HistoryChanges, AMissedMinerWentOfflineOnlyWhereTheScanLooked) {
    const farm_history::KnownStates known{
        {"A", {"A", "10.0.0.1", MinerClass::Normal, "", false}},
        {"B", {"B", "10.0.1.1", MinerClass::Low, "", false}},
        {"C", {"C", "10.0.0.3", MinerClass::Offline, "", false}},
    };
    // rfind from position 0 tests that the address starts with 10.0.0., the scanned range.
    const auto covered = [](const std::string& ip) { return ip.rfind("10.0.0.", 0) == 0; };
    const auto changes = CompareScan(known, {}, covered, kHighTemp, 7);
    ASSERT_EQ(changes.events.size(), 1u) << "B lies outside the scanned range; C was already offline";
    EXPECT_EQ(changes.events[0].kind, EventKind::WentOffline);
    EXPECT_EQ(changes.events[0].key, "A");
    ASSERT_EQ(changes.updated.size(), 1u);
    EXPECT_EQ(changes.updated[0].minerClass, MinerClass::Offline);
    EXPECT_EQ(changes.updated[0].ip, "10.0.0.1") << "the last address is kept for the next scan";
}

// SnapshotOf keys by the MAC in upper case or, without one, by the trimmed IP; a 0.0 hashrate
// makes the miner offline, and an unknown model makes it normal although the same error bit and
// aging text still stand.
TEST(HistoryChanges, ARowIsSeenAsTheClassificationLeftIt) {
    farm::DeviceRow row;
    row[farm::kColIp] = " 10.0.0.5 ";
    row[farm::kColMac] = "02:00:0a:00:00:05";
    row[farm::kColHashrate] = "5400.0";
    row[farm::kColErrorCode] = "1000 ";  // the hashrate bit
    row[farm::kColDevType] = "QV-J3";
    row[farm::kColTemp] = "71.5 83 -";
    row[farm::kColAgingStat] = farm::kAgingLow.in(common::Lang::Cn);
    // The temperature comes out as 83 from the readings 71.5, 83 and a dash, and the Chinese
    // low-aging text becomes the code "aging".
    MinerSnapshot m = farm_history::SnapshotOf(row);
    EXPECT_EQ(m.key, "02:00:0A:00:00:05");
    EXPECT_EQ(m.ip, "10.0.0.5");
    EXPECT_EQ(m.minerClass, MinerClass::Low);
    EXPECT_EQ(m.temperature, 83.0);
    EXPECT_EQ(m.aging, "aging");
    EXPECT_DOUBLE_EQ(m.hashrate, 5400.0);

    row[farm::kColMac] = "";
    row[farm::kColHashrate] = "0.0";
    row[farm::kColTemp] = "";
    m = farm_history::SnapshotOf(row);
    EXPECT_EQ(m.key, "10.0.0.5") << "no MAC: the IP is the key";
    EXPECT_EQ(m.minerClass, MinerClass::Offline);
    EXPECT_FALSE(m.temperature);

    row[farm::kColHashrate] = "5400.0";
    row[farm::kColDevType] = "UnKnown Type";
    EXPECT_EQ(farm_history::SnapshotOf(row).minerClass, MinerClass::Normal) << "unknown models count as normal";
}

// Both languages' texts map to one code each, low and healthy aging sharing "aging"; an empty text
// stays empty, and an unknown one passes through unchanged.
TEST(HistoryChanges, AgingStatesAreTheSameInBothLanguages) {
    for (common::Lang lang : {common::Lang::Cn, common::Lang::En}) {
        EXPECT_EQ(farm_history::AgingCodeOf(farm::kAgingLow.in(lang)), "aging");
        EXPECT_EQ(farm_history::AgingCodeOf(farm::kAgingHealthy.in(lang)), "aging");
        EXPECT_EQ(farm_history::AgingCodeOf(farm::kAgingFailed.in(lang)), "failed");
        EXPECT_EQ(farm_history::AgingCodeOf(farm::kAgingSuccess.in(lang)), "success");
    }
    EXPECT_EQ(farm_history::AgingCodeOf(""), "");
    EXPECT_EQ(farm_history::AgingCodeOf("something else"), "something else");
}

}  // namespace
