// The farm history as the program records it: the session's scans against minersim boards on
// loopback write history.db beside config.ini. (A threaded test: the scan thread records while
// the test thread waits.)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/ini_profile.h"
#include "common/log_sink.h"
#include "common/prompter.h"
#include "common/strings.h"
#include "farm/app/rigvane_session.h"
#include "farm/history/history_store.h"
#include "sim/farm.h"
#include "support/farm_suite.h"
#include "support/temp_folder.h"

namespace {

using farm_history::EventKind;

constexpr const char* kRange = "127.93.0.1-3";
const char* const kBoards[] = {"127.93.0.1", "127.93.0.2", "127.93.0.3"};

// Prints nothing and answers no to every question, so a session never waits on a person.
class QuietPrompter : public common::Prompter {
public:
    void Inform(const std::string&) override {}
    bool AskYesNo(const std::string&) override { return false; }
    bool AskOkCancel(const std::string&) override { return false; }
};

std::string KeyOf(const std::string& ip) { return common::UpperAscii(sim::MacForAddress(ip)); }

// Kinds that never occur are absent from the map. The callers' counts[...] then reads them as 0.
std::map<EventKind, int> CountKinds(const std::vector<farm_history::MinerEvent>& events) {
    std::map<EventKind, int> counts;
    for (const auto& e : events) ++counts[e.kind];
    return counts;
}

class HistoryRecording : public test_support::FarmSuite {
protected:
    static void SetUpTestSuite() {
        StartFarm([](sim::Farm& farm) {
            for (const char* ip : kBoards) farm.AddBoard(ip, sim::ModelProfile("QV-J3", ip));
        });
    }
    static void TearDownTestSuite() { StopFarm(); }

    // Board 2 is reopened after every test, since SetDown changes the shared farm.
    void TearDown() override { SetDown(kBoards[1], false); }

    static void SetDown(const std::string& ip, bool down) {
        sim::Faults faults;
        faults.api.closed = down;
        faults.svc.closed = down;
        ASSERT_TRUE(farm().SetFaults(*farm().Find(ip), faults));
    }

    // One program's run: a session that records, `scans` scans of the farm's range, the rows
    // of the last.
    int ScanOnce(common::RecordingLogSink& log, int scans = 1) {
        // Each call acts as a separate program run: a fresh ConfigStore and session, pointed at
        // the farm's ports, with English log text.
        farm::ConfigStore config(Config());
        common::SettingOverrides o;
        o.api = farm().ports().api;
        o.svc = farm().ports().svc;
        o.lang = common::Lang::En;
        config.SetOverrides(o);
        config.LoadProgramStart();
        farm_app::RigvaneSessionOptions options;
        options.frontEnd = farm_app::FrontEnd::CommandLine;
        options.recordHistory = true;
        farm_app::RigvaneSession session(config, log, prompter_, observer_, options);
        session.Start();
        session.SetModelFilter(farm::kModelFilterAll);
        for (int n = 0; n < scans; ++n) {
            // Scans run one after another in the same session. WaitScan returns once a scan has
            // finished, so the next Scan can start.
            EXPECT_EQ(session.Scan({{kRange, "farm", true}}), farm::ScanToggle::Started);
            session.WaitScan();
        }
        // The row count is read before Shutdown, while the session's table is still there.
        const int rows = session.table().RowCount();
        session.Shutdown();
        return rows;
    }

    std::vector<farm_history::MinerEvent> Events(const farm_history::EventFilter& filter = {}) {
        farm_history::HistoryStore store;
        std::string error;
        // A failed open is only an EXPECT, and the events of an unopened store are returned.
        EXPECT_TRUE(store.OpenForReading(folder_.File("history.db"), error)) << error;
        return store.Events(filter);
    }

    std::string Config() const { return folder_.File("config.ini"); }

    test_support::TempFolder folder_{"history_recording"};
    QuietPrompter prompter_;
    farm_app::RigvaneObserver observer_;
};

TEST_F(HistoryRecording, ABoardDownBetweenScansWentOfflineAndCameBackAcrossRestarts) {
    common::RecordingLogSink log;
    ASSERT_EQ(ScanOnce(log), 3);
    SetDown(kBoards[1], true);
    ASSERT_EQ(ScanOnce(log), 2);
    auto events = Events();
    auto kinds = CountKinds(events);
    EXPECT_EQ(kinds[EventKind::Appeared], 3);
    EXPECT_EQ(kinds[EventKind::WentOffline], 1);
    // Three appearances and one offline event; the board left up adds nothing.
    EXPECT_EQ(events.size(), 4u) << "nothing else changed";
    EXPECT_EQ(events.back().key, KeyOf(kBoards[1]));
    EXPECT_EQ(events.back().ip, kBoards[1]);

    SetDown(kBoards[1], false);
    ASSERT_EQ(ScanOnce(log), 3);
    // Filtering by board 2's key keeps its three events in order: appeared, went offline, came
    // back.
    events = Events({.key = KeyOf(kBoards[1])});
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].kind, EventKind::WentOffline);
    EXPECT_EQ(events[2].kind, EventKind::CameBack);
    EXPECT_GT(events[2].hashrate, 0);

    farm_history::HistoryStore store;
    std::string error;
    ASSERT_TRUE(store.OpenForReading(folder_.File("history.db"), error)) << error;
    const auto scans = store.Scans(0);
    ASSERT_EQ(scans.size(), 3u);
    EXPECT_EQ(scans[1].found, 2);
    EXPECT_EQ(scans[2].found, 3);
    EXPECT_EQ(scans[2].normal, 3);
    EXPECT_EQ(scans[2].ranges, kRange);
    // The third scan counts one more working board than the second, so its hashrate is higher.
    EXPECT_GT(scans[2].hashrate, scans[1].hashrate);
    // Successful recording writes nothing about history to the Operation pane.
    EXPECT_EQ(log.Joined(common::LogPane::Operation).find("History"), std::string::npos)
        << log.Joined(common::LogPane::Operation);
}

TEST_F(HistoryRecording, AStoreThatCannotBeWrittenLeavesTheScanUntouched) {
    // A path below a plain file cannot be made, not even by root; a folder without write
    // permission is the other case where the tests run as a user.
    std::ofstream(folder_.File("plain")) << "x";
    // A path below a regular file fails for any user. The read-only folder only works when not
    // root, because root ignores write permission.
    std::vector<std::string> places = {folder_.File("plain") + "/history.db"};
    if (::geteuid() != 0) {
        std::filesystem::create_directory(folder_.File("locked"));
        ::chmod(folder_.File("locked").c_str(), 0555);
        places.push_back(folder_.File("locked") + "/history.db");
    }
    for (const std::string& place : places) {
        // HISTORYDB in the COMMON section points the store at the unusable place for this run.
        common::IniProfile(Config()).WriteString("COMMON", "HISTORYDB", place);
        common::RecordingLogSink log;
        // Two scans in one run still find all 3 boards, so the trouble has to be reported once,
        // not once per scan.
        EXPECT_EQ(ScanOnce(log, 2), 3) << place;
        const std::string lines = log.Joined(common::LogPane::Operation);
        const std::size_t first = lines.find("History not recorded: " + place);
        EXPECT_NE(first, std::string::npos) << lines;
        // Searching again from just past the first message catches any repeat later in the run.
        EXPECT_EQ(lines.find("History not recorded", first + 1), std::string::npos)
            << "the same trouble is told once in a run:\n"
            << lines;
        EXPECT_NE(lines.find("3 devices were found"), std::string::npos) << lines;
    }
    ::chmod(folder_.File("locked").c_str(), 0755);
}

TEST_F(HistoryRecording, ACorruptFileIsMovedAsideWithOneLine) {
    // 4096 copies of one byte are not a usable store. The run has to move the file aside and start
    // a new one.
    std::ofstream(folder_.File("history.db")) << std::string(4096, '\x5a');
    common::RecordingLogSink log;
    ASSERT_EQ(ScanOnce(log), 3);
    const std::string lines = log.Joined(common::LogPane::Operation);
    EXPECT_NE(lines.find("The history file could not be used; it was moved to " + folder_.File("history.db.bad-")),
              std::string::npos)
        << lines;
    // The new file records the three appearances from this run.
    EXPECT_EQ(CountKinds(Events())[EventKind::Appeared], 3);
}

TEST_F(HistoryRecording, AStoppedScanIsNoRecordOfTheFarm) {
    // A slow board keeps the scan running until the stop is asked for.
    sim::Faults slow;
    slow.api.delayMs = 700;
    // A 700 ms delay on board 2's API keeps the scan running long enough for the stop request to
    // land mid-scan.
    ASSERT_TRUE(farm().SetFaults(*farm().Find(kBoards[1]), slow));
    farm::ConfigStore config(Config());
    common::SettingOverrides o;
    o.api = farm().ports().api;
    o.svc = farm().ports().svc;
    config.SetOverrides(o);
    config.LoadProgramStart();
    farm_app::RigvaneSessionOptions options;
    options.frontEnd = farm_app::FrontEnd::CommandLine;
    options.recordHistory = true;
    common::RecordingLogSink log;
    farm_app::RigvaneSession session(config, log, prompter_, observer_, options);
    session.Start();
    ASSERT_EQ(session.Scan({{kRange, "farm", true}}), farm::ScanToggle::Started);
    ASSERT_TRUE(session.RequestScanStop());
    session.WaitScan();
    session.Shutdown();
    farm_history::HistoryStore store;
    std::string error;
    ASSERT_TRUE(store.OpenForReading(folder_.File("history.db"), error)) << error;
    // A stopped scan adds no scan row, and no offline events for the boards it never reached.
    EXPECT_TRUE(store.Scans(0).empty());
    EXPECT_TRUE(store.Events({}).empty()) << "the boards it did not reach did not go offline";
}

TEST_F(HistoryRecording, AnEmptyHistoryDbKeySwitchesTheHistoryOff) {
    common::IniProfile(Config()).WriteString("COMMON", "HISTORYDB", "");
    common::RecordingLogSink log;
    ASSERT_EQ(ScanOnce(log), 3);
    // With the key set empty, the scan still finds 3 boards, and no history.db appears in the
    // folder.
    EXPECT_FALSE(std::filesystem::exists(folder_.File("history.db")));
}

}  // namespace
