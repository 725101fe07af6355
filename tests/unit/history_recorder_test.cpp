// The session's recorder when history.db is locked by another program: the record gives up
// after the busy time-out with one line, and the next scan records again.
#include "farm/history/history_recorder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/log_sink.h"
#include "farm/core/config_store.h"
#include "farm/history/history_store.h"
#include "support/temp_folder.h"

namespace {

// A row with IP, MAC and a nonzero hashrate, enough for one miner to be recorded.
farm::DeviceRow Row(const std::string& ip, const std::string& mac) {
    farm::DeviceRow row;
    row[farm::kColIp] = ip;
    row[farm::kColMac] = mac;
    row[farm::kColHashrate] = "5000.0";
    return row;
}

// A finished run of ten seconds ending at the given time, with one range.
farm::ScanRun CompletedRun(std::int64_t ended) {
    farm::ScanRun run;
    run.started = ended - 10;
    run.ended = ended;
    run.ranges = {{"10.0.0.1-9", "room", true}};
    run.counters = {1, 1, 0, 0};
    return run;
}

TEST(HistoryRecorder, ALockHeldByAnotherProgramCostsOneLineAndTheNextScanRecords) {
    test_support::TempFolder folder("history_recorder");
    // The default history file sits beside config.ini, as the assert below checks.
    farm::ConfigStore config(folder.File("config.ini"));
    config.SetLanguage(common::Lang::En);
    common::RecordingLogSink log;
    const farm_history::HistorySettings settings = farm_history::HistorySettingsOf(config);
    ASSERT_EQ(settings.path, folder.File("history.db"));
    farm_history::HistoryRecorder recorder(settings, config, log);
    ASSERT_TRUE(recorder.Start(1'800'000'000));

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(settings.path.c_str(), &other), SQLITE_OK);
    // A second connection takes an exclusive lock, which SQLite keeps until ROLLBACK and which
    // blocks this recorder from both reading and writing.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(recorder.Record(CompletedRun(1'800'000'100), {Row("10.0.0.1", "02:00:0a:00:00:01")}));
    EXPECT_FALSE(recorder.Record(CompletedRun(1'800'000'400), {Row("10.0.0.1", "02:00:0a:00:00:01")}));
    const auto waited = std::chrono::steady_clock::now() - start;
    // Two waits of at most the busy time-out each must stay under three time-outs.
    EXPECT_LT(waited, std::chrono::milliseconds(3 * farm_history::kBusyTimeoutMs))
        << "each record waits a bounded time";
    const std::string lines = log.Joined(common::LogPane::Operation);
    // Both failures together leave a single line.
    EXPECT_EQ(lines, "History not recorded: " + settings.path + ": database is locked\r\n")
        << "one line while the same trouble lasts";

    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    // With the lock gone, the next record succeeds without restarting the session.
    EXPECT_TRUE(recorder.Record(CompletedRun(1'800'000'700), {Row("10.0.0.1", "02:00:0a:00:00:01")}));

    farm_history::HistoryStore reader;
    std::string error;
    ASSERT_TRUE(reader.OpenForReading(settings.path, error)) << error;
    const auto events = reader.Events({});
    // The failed records left nothing behind: there is one event, keyed by the upper-cased MAC,
    // and one scan.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].key, "02:00:0A:00:00:01");
    EXPECT_EQ(reader.Scans(0).size(), 1u);
}

TEST(HistoryRecorder, ALockHeldWhenTheSessionStartsIsWaitedOutAtALaterScan) {
    test_support::TempFolder folder("history_recorder_start");
    farm::ConfigStore config(folder.File("config.ini"));
    config.SetLanguage(common::Lang::En);
    const farm_history::HistorySettings settings = farm_history::HistorySettingsOf(config);
    {
        farm_history::HistoryStore earlier;
        ASSERT_TRUE(earlier.OpenForWriting(settings.path, 90, 1'800'000'000).ok());
    }
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(settings.path.c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's reserved lock, which still lets others read but not write.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    common::RecordingLogSink log;
    farm_history::HistoryRecorder recorder(settings, config, log);
    EXPECT_FALSE(recorder.Start(1'800'000'050)) << "the open prunes, which needs the lock";
    // The record fails too, and the start and the record share one log line.
    EXPECT_FALSE(recorder.Record(CompletedRun(1'800'000'100), {Row("10.0.0.1", "02:00:0a:00:00:01")}));
    EXPECT_EQ(log.Joined(common::LogPane::Operation),
              "History not recorded: " + settings.path + ": database is locked\r\n")
        << "one line for the start and the scan while the same lock lasts";

    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    // After COMMIT releases the lock, the recorder records without a second Start.
    EXPECT_TRUE(recorder.Record(CompletedRun(1'800'000'400), {Row("10.0.0.1", "02:00:0a:00:00:01")}));
    farm_history::HistoryStore reader;
    std::string error;
    ASSERT_TRUE(reader.OpenForReading(settings.path, error)) << error;
    EXPECT_EQ(reader.Scans(0).size(), 1u);
    EXPECT_EQ(reader.Events({}).size(), 1u);
}

// HISTORYDB and HISTORYDAYS under [COMMON]: with no key the file is history.db beside the config;
// an empty HISTORYDB turns history off; a relative path is taken from the config's folder and an
// absolute one is kept; 0 or 99999 days fall back to 90.
TEST(HistoryRecorder, SettingsOfTheHiddenKeys) {
    test_support::TempFolder folder("history_settings");
    const std::string path = folder.File("config.ini");
    struct Case {
        const char* text;
        std::string db;
        int days;
    };
    const Case cases[] = {
        {"[COMMON]\r\n", folder.File("history.db"), 90},
        {"[COMMON]\r\nHISTORYDB=\r\n", "", 90},
        {"[COMMON]\r\nHISTORYDB=farm/h.db\r\nHISTORYDAYS=30\r\n", folder.File("farm/h.db"), 30},
        {"[COMMON]\r\nHISTORYDB=/var/lib/rigvane/h.db\r\nHISTORYDAYS=0\r\n", "/var/lib/rigvane/h.db", 90},
        {"[COMMON]\r\nHISTORYDAYS=99999\r\n", folder.File("history.db"), 90},
    };
    for (const Case& c : cases) {
        // Binary mode writes the CRLF line ends to the file unchanged.
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fputs(c.text, f);
        std::fclose(f);
        farm::ConfigStore config(path);
        const farm_history::HistorySettings s = farm_history::HistorySettingsOf(config);
        EXPECT_EQ(s.path, c.db) << c.text;
        EXPECT_EQ(s.retentionDays, c.days) << c.text;
        // History is on exactly when a path is set.
        EXPECT_EQ(s.enabled(), !c.db.empty()) << c.text;
    }
}

}  // namespace
