// Two programs recording into one history.db at once (two connections on two threads, as two
// processes would hold them): every scan is kept, each miner appears once, the file stays sound.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <thread>
#include <vector>

#include "farm/history/history_store.h"
#include "support/temp_folder.h"

namespace {

using farm_history::HistoryStore;
using farm_history::MinerClass;
using farm_history::MinerSnapshot;

constexpr std::int64_t kT0 = 1'800'000'000;
constexpr int kScansEach = 40;

// Returns the first row of SQLite's integrity check, which is "ok" for a sound file, or an empty
// string if no row comes back.
std::string IntegrityOf(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr);
    std::string result = sqlite3_step(s) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(s, 0)) : "";
    sqlite3_finalize(s);
    sqlite3_close(db);
    return result;
}

TEST(HistoryWriters, TwoWritersAtOnceTakeTurns) {
    test_support::TempFolder folder("history_writers");
    const std::string path = folder.File("history.db");
    std::vector<MinerSnapshot> farm;
    for (int i = 1; i <= 50; ++i) {
        farm.push_back({"M" + std::to_string(i), "10.0.0." + std::to_string(i), MinerClass::Normal, "", 60.0, 5000});
    }
    // Each thread opens its own HistoryStore on the same path. It stops at its first failed open
    // or record and reports it through `ok`.
    auto writer = [&](int n, bool& ok) {
        HistoryStore store;
        ok = store.OpenForWriting(path, 90, kT0).ok();
        for (int s = 0; s < kScansEach && ok; ++s) {
            farm_history::ScanRecord scan;
            // Writer 1 ends scans at +1, +11, …, and writer 2 at +2, +12, …, so no two scans share
            // an end time.
            scan.ended = kT0 + s * 10 + n;
            scan.found = static_cast<int>(farm.size());
            const auto outcome = store.RecordScan(
                scan, farm, [](const std::string&) { return true; }, 80);
            ok = outcome.ok;
            if (!ok) ADD_FAILURE() << "writer " << n << ": " << outcome.error;
        }
    };
    bool ok1 = false, ok2 = false;
    // std::ref lets each thread write the flag the test reads after join.
    std::thread a(writer, 1, std::ref(ok1));
    std::thread b(writer, 2, std::ref(ok2));
    a.join();
    b.join();
    ASSERT_TRUE(ok1 && ok2);

    EXPECT_EQ(IntegrityOf(path), "ok");
    HistoryStore reader;
    std::string error;
    ASSERT_TRUE(reader.OpenForReading(path, error)) << error;
    // 40 scans from each writer: none were lost while the writers took turns.
    EXPECT_EQ(reader.Scans(0).size(), 2u * kScansEach);
    // All 50 miners are in every scan, so only the first sighting of each makes an event. That
    // gives 50 Appeared events and no offline ones.
    EXPECT_EQ(reader.Events({}).size(), farm.size()) << "whoever came second saw the first one's states";
    EXPECT_EQ(reader.Miners().size(), farm.size());
}

}  // namespace
