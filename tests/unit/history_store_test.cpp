// history.db on disk: what one program records another reads after a restart, damaged and
// foreign files are moved aside, the retention prunes, and the readers' filters.
#include "farm/history/history_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace {

using farm_history::EventKind;
using farm_history::HistoryStore;
using farm_history::MinerClass;
using farm_history::MinerSnapshot;
using farm_history::OpenStatus;
using farm_history::ScanRecord;

// One day in seconds; the retention test places scans 20 and 40 days after kT0 with it.
constexpr std::int64_t kDay = 86400;
// Base time in seconds that every timestamp in these tests is offset from.
constexpr std::int64_t kT0 = 1'800'000'000;

// Passed to RecordScan as the address filter. Because it accepts every string, each known miner's
// address counts as covered by the scan, including the empty ip of the GAP row below.
bool All(const std::string&) { return true; }

// Builds a 30-second scan ending at `ended` in which every found miner counts as normal and the
// hashrate is 5000 per miner. For example, found 2 gives 10000.
ScanRecord ScanAt(std::int64_t ended, int found) {
    ScanRecord s;
    s.started = ended - 30;
    s.ended = ended;
    s.ranges = "10.0.0.1-254";
    s.found = s.normal = found;
    s.hashrate = 5000.0 * found;
    return s;
}

// A Normal-class snapshot keyed by the MAC text. At the limit of 80 that every test passes, its
// readings raise no temperature event, as the first test's event list shows.
MinerSnapshot Miner(const std::string& mac, const std::string& ip) {
    return {mac, ip, MinerClass::Normal, "Aging...", 60.0, 5000};
}

// Keeps the events' kinds in the order they came, so a whole sequence can be compared at once.
std::vector<EventKind> Kinds(const std::vector<farm_history::MinerEvent>& events) {
    std::vector<EventKind> kinds;
    for (const auto& e : events) kinds.push_back(e.kind);
    return kinds;
}

// Each test gets its own temporary folder, so every test starts with no history.db.
class HistoryStoreFile : public ::testing::Test {
protected:
    std::string Path() const { return folder_.File("history.db"); }
    test_support::TempFolder folder_{"history_store"};
};

TEST_F(HistoryStoreFile, StatesAndEventsSurviveARestart) {
    {
        HistoryStore store;
        // The braces close this first store before the reopen below, so the second open finds a
        // file that already holds the first scan's states.
        ASSERT_EQ(store.OpenForWriting(Path(), 90, kT0).status, OpenStatus::Created);
        ASSERT_TRUE(store.RecordScan(ScanAt(kT0, 2), {Miner("AA", "10.0.0.1"), Miner("BB", "10.0.0.2")}, All, 80).ok);
    }
    HistoryStore store;
    // Opened, not Created: the file and the miners' states recorded before are reused.
    ASSERT_EQ(store.OpenForWriting(Path(), 90, kT0 + 300).status, OpenStatus::Opened);
    const auto outcome = store.RecordScan(ScanAt(kT0 + 300, 1), {Miner("AA", "10.0.0.1")}, All, 80);
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(outcome.events, 1u) << "AA is known from before the restart; only BB's absence is news";

    std::string error;
    HistoryStore reader;
    ASSERT_TRUE(reader.OpenForReading(Path(), error)) << error;
    // With an empty filter every event comes back oldest first, so the WentOffline from the second
    // scan is last.
    const auto events = reader.Events({});
    EXPECT_EQ(Kinds(events),
              (std::vector<EventKind>{EventKind::Appeared, EventKind::Appeared, EventKind::WentOffline}));
    EXPECT_EQ(events.back().key, "BB");
    EXPECT_EQ(events.back().at, kT0 + 300);
    // An argument of 0 returns both scans, oldest first.
    const auto scans = reader.Scans(0);
    ASSERT_EQ(scans.size(), 2u);
    EXPECT_EQ(scans[1].found, 1);
    EXPECT_DOUBLE_EQ(scans[1].hashrate, 5000.0);
    EXPECT_EQ(scans[0].ranges, "10.0.0.1-254");
}

// A farm's rows go into the file many to a statement: every event must still name its own
// miner, across whole batches and the rest, and new miners' ids follow the highest in the file
// even when another program left a gap.
TEST_F(HistoryStoreFile, EveryEventNamesItsOwnMinerAcrossBatches) {
    auto farm = [](int count) {
        std::vector<MinerSnapshot> miners;
        for (int i = 0; i < count; ++i) {
            MinerSnapshot m = Miner("M" + std::to_string(1000 + i),
                                    "10.0." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1));
            // Each miner gets its own hashrate, so an event that carries another miner's reading
            // is caught below.
            m.hashrate = 1000 + i;
            miners.push_back(m);
        }
        return miners;
    };
    HistoryStore store;
    ASSERT_TRUE(store.OpenForWriting(Path(), 90, kT0).ok());
    // All 123 miners are new, so each yields exactly one Appeared event.
    ASSERT_EQ(store.RecordScan(ScanAt(kT0, 123), farm(123), All, 80).events, 123u);
    {
        // A second connection writes behind the open store's back. The GAP row's WentOffline event
        // below shows that the store picks up rows it did not write itself.
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(Path().c_str(), &other), SQLITE_OK);
        EXPECT_EQ(
            sqlite3_exec(other, "INSERT INTO miners(id, key, ip, class, aging, hot) VALUES(130, 'GAP', '', 0, '', 0)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(other);
    }
    std::vector<MinerSnapshot> second = farm(234);  // 111 new after the gap
    // Indices 7, 17, …, 227 become Low. The 12 among the known 0–122 give BecameLow, and the 11
    // among the new ones only appear.
    for (std::size_t i = 7; i < second.size(); i += 10) second[i].minerClass = MinerClass::Low;
    const auto outcome = store.RecordScan(ScanAt(kT0 + 300, 234), second, All, 80);
    ASSERT_TRUE(outcome.ok) << outcome.error;

    // Only this second scan's events are recorded at kT0 + 300.
    const auto events = store.Events({.since = kT0 + 300});
    ASSERT_EQ(events.size(), outcome.events);
    // Expected totals: 111 appeared, 12 low and 1 gone, which makes 124 events.
    std::size_t appeared = 0, low = 0, gone = 0;
    for (const auto& e : events) {
        if (e.key == "GAP") {
            EXPECT_EQ(e.kind, EventKind::WentOffline) << "the scan walked its empty address";
            ++gone;
            continue;
        }
        // Recovers the farm index from the key; M1233 gives 233.
        const int i = std::stoi(e.key.substr(1)) - 1000;
        ASSERT_TRUE(i >= 0 && i < 234) << e.key;
        EXPECT_DOUBLE_EQ(e.hashrate, 1000 + i) << e.key << " carries another miner's reading";
        EXPECT_EQ(e.ip, second[static_cast<std::size_t>(i)].ip) << e.key;
        if (e.kind == EventKind::Appeared) {
            EXPECT_GE(i, 123) << e.key;
            ++appeared;
        } else {
            EXPECT_EQ(e.kind, EventKind::BecameLow) << e.key;
            EXPECT_EQ(i % 10, 7) << e.key;
            ++low;
        }
    }
    EXPECT_EQ(appeared, 111u);
    EXPECT_EQ(low, 12u) << "a new miner that is low only appeared";
    EXPECT_EQ(gone, 1u);
    // 234 miners from the farm plus the GAP row.
    EXPECT_EQ(store.Miners().size(), 235u);
    const auto last = store.Events({.key = "M1233"});
    ASSERT_EQ(last.size(), 1u) << "the last row of the rest";
    EXPECT_EQ(last[0].ip, "10.0.1.34");
}

TEST_F(HistoryStoreFile, UnusableFilesAreMovedAsideAndANewStoreBegins) {
    struct Case {
        const char* name;
        void (*make)(const std::string& path);
    };
    // Three files that cannot serve as the store: random bytes, a store whose header is
    // overwritten, and a valid SQLite file with only a foreign table.
    const Case cases[] = {
        {"garbage", [](const std::string& p) { std::ofstream(p) << std::string(8192, 'x'); }},
        {"damaged header",
         [](const std::string& p) {
             {
                 // A real store is written first, so only the overwritten header makes it
                 // unusable.
                 HistoryStore s;
                 s.OpenForWriting(p, 90, kT0);
                 s.RecordScan(ScanAt(kT0, 1), {Miner("AA", "10.0.0.1")}, All, 80);
             }
             // Opening for in|out overwrites the first bytes in place and keeps the rest of the
             // file.
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(0);
             f << "not a database header";
         }},
        {"another program's database",
         [](const std::string& p) {
             // A sound SQLite file that lacks the store's tables.
             sqlite3* db = nullptr;
             sqlite3_open(p.c_str(), &db);
             sqlite3_exec(db, "CREATE TABLE notes(text)", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         }},
    };
    for (const Case& c : cases) {
        // A fresh folder per case keeps each case's moved-aside file apart from the others.
        test_support::TempFolder folder("history_aside");
        const std::string path = folder.File("history.db");
        c.make(path);
        HistoryStore store;
        const auto outcome = store.OpenForWriting(path, 90, kT0 + 5);
        ASSERT_EQ(outcome.status, OpenStatus::Replaced) << c.name << ": " << outcome.error;
        EXPECT_TRUE(std::filesystem::exists(outcome.movedTo)) << c.name;
        // rfind at position 0 is a prefix test: the moved name must begin with the path followed
        // by ".bad-".
        EXPECT_EQ(outcome.movedTo.rfind(path + ".bad-", 0), 0u) << c.name << ": " << outcome.movedTo;
        ASSERT_TRUE(store.RecordScan(ScanAt(kT0 + 5, 1), {Miner("AA", "10.0.0.1")}, All, 80).ok) << c.name;
        EXPECT_EQ(Kinds(store.Events({})), std::vector<EventKind>{EventKind::Appeared})
            << c.name << ": the new store knows nothing of the old";
    }
}

TEST_F(HistoryStoreFile, RetentionPrunesOldScansAndEventsAtOpen) {
    {
        HistoryStore store;
        // With 90 days of retention nothing is pruned while writing at day 0 and day 20.
        store.OpenForWriting(Path(), 90, kT0);
        store.RecordScan(ScanAt(kT0, 1), {Miner("AA", "10.0.0.1")}, All, 80);
        store.RecordScan(ScanAt(kT0 + 20 * kDay, 2), {Miner("AA", "10.0.0.1"), Miner("BB", "10.0.0.2")}, All, 80);
    }
    HistoryStore store;
    // Thirty days back from day 40 falls between the two scans. The day-0 scan and AA's Appeared
    // event go, while the day-20 scan and BB's Appeared event stay.
    ASSERT_TRUE(store.OpenForWriting(Path(), 30, kT0 + 40 * kDay).ok());
    const auto scans = store.Scans(0);
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0].ended, kT0 + 20 * kDay);
    const auto events = store.Events({});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].key, "BB");
    const auto again = store.RecordScan(ScanAt(kT0 + 40 * kDay, 1), {Miner("AA", "10.0.0.1")}, All, 80);
    // AA's state survived the prune, so the only event is BB going offline.
    EXPECT_EQ(again.events, 1u) << "a pruned event does not make AA new again: its state is kept";
}

TEST_F(HistoryStoreFile, EventFilters) {
    HistoryStore store;
    store.OpenForWriting(Path(), 90, kT0);
    // The first scan records AA and BB Appeared at kT0. The second records AA TempHigh and BB
    // WentOffline at kT0 + 600, making four events in all.
    store.RecordScan(ScanAt(kT0, 2), {Miner("AA", "10.0.0.1"), Miner("BB", "10.0.0.2")}, All, 80);
    MinerSnapshot hot = Miner("AA", "10.0.0.1");
    hot.temperature = 95;
    store.RecordScan(ScanAt(kT0 + 600, 1), {hot}, All, 80);

    EXPECT_EQ(Kinds(store.Events({.key = "AA"})), (std::vector<EventKind>{EventKind::Appeared, EventKind::TempHigh}));
    EXPECT_EQ(Kinds(store.Events({.ip = "10.0.0.2"})),
              (std::vector<EventKind>{EventKind::Appeared, EventKind::WentOffline}));
    EXPECT_EQ(store.Events({.kind = EventKind::WentOffline}).size(), 1u);
    // Excludes both events at kT0, leaving the two at kT0 + 600.
    EXPECT_EQ(store.Events({.since = kT0 + 1}).size(), 2u);
    // `until` includes its own second: both events at exactly kT0 are returned.
    EXPECT_EQ(store.Events({.until = kT0}).size(), 2u);
    // A limit keeps the newest events, not the oldest.
    const auto newest = store.Events({.limit = 1});
    ASSERT_EQ(newest.size(), 1u);
    EXPECT_EQ(newest[0].at, kT0 + 600);
    // The SQL-looking key matches no miner and removes nothing; the count below shows the table
    // still has all four events.
    EXPECT_TRUE(store.Events({.key = "'; DROP TABLE events; --"}).empty());
    EXPECT_EQ(store.Events({}).size(), 4u) << "a hostile filter text is only ever a value";
}

TEST_F(HistoryStoreFile, ReadingNeedsAnExistingStoreOfOurs) {
    HistoryStore store;
    std::string error;
    // No file at this path, so opening for reading fails.
    EXPECT_FALSE(store.OpenForReading(Path(), error));
    EXPECT_FALSE(std::filesystem::exists(Path())) << "a reader creates nothing";
    std::ofstream(Path()) << "junk";
    // A file that is not a store fails too, and it is left where it is.
    EXPECT_FALSE(store.OpenForReading(Path(), error));
    EXPECT_TRUE(std::filesystem::exists(Path())) << "a reader moves nothing aside";
}

}  // namespace
