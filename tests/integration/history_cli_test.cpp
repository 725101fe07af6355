// rigvane-cli scan and serve record into the farm history and rigvane-cli history lists it, all
// run as the operator runs them, against minersim boards on loopback.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/strings.h"
#include "exporter_harness.h"
#include "farm/history/history_store.h"
#include "sim/farm.h"
#include "support/farm_suite.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

// The range covers exactly the three boards in kBoards, so a scan of it finds 3 while all are up.
constexpr const char* kRange = "127.94.0.1-3";
const char* const kBoards[] = {"127.94.0.1", "127.94.0.2", "127.94.0.3"};

// The history's miner key is the upper-case form of the MAC that minersim derives from the
// address. events[...]["miner"] is compared against it.
std::string KeyOf(const std::string& ip) { return common::UpperAscii(sim::MacForAddress(ip)); }

// The farm is shared by the suite through FarmSuite. Every test has its own temporary folder,
// whose config.ini and history.db come and go with it.
class HistoryCli : public test_support::FarmSuite {
protected:
    static void SetUpTestSuite() {
        StartFarm([](sim::Farm& farm) {
            for (const char* ip : kBoards) farm.AddBoard(ip, sim::ModelProfile("QV-J3", ip));
        });
    }
    static void TearDownTestSuite() { StopFarm(); }

    // Board 3 is brought back after each test, so a test that took it down leaves the shared farm
    // fully up.
    void TearDown() override { SetDown(kBoards[2], false); }

    // `down` closes or reopens both the API and the command service at once, so the board looks
    // absent to a scan rather than half reachable.
    static void SetDown(const std::string& ip, bool down) {
        sim::Faults faults;
        faults.api.closed = down;
        faults.svc.closed = down;
        ASSERT_TRUE(farm().SetFaults(*farm().Find(ip), faults));
    }

    std::string Config() const { return folder_.File("config.ini"); }

    test_support::TempFolder folder_{"history_cli"};
};

TEST_F(HistoryCli, TheCommandLineRecordsAndListsTheEvents) {
    // Runs rigvane-cli as an operator would, in the test folder. It passes the config, English
    // output and the farm's two ports before the subcommand arguments.
    auto cli = [&](std::vector<std::string> args) {
        std::vector<std::string> argv = {test_support::ProgramPath("rigvane-cli"),
                                         "--config",
                                         Config(),
                                         "--lang",
                                         "en",
                                         "--api-port",
                                         std::to_string(farm().ports().api),
                                         "--svc-port",
                                         std::to_string(farm().ports().svc)};
        argv.insert(argv.end(), args.begin(), args.end());
        return test_support::RunProgram(argv, folder_.path());
    };
    ASSERT_EQ(cli({"scan", kRange, "--json"}).exitCode, 0);
    SetDown(kBoards[2], true);
    // The second scan with board 3 down yields two scans and one offline event in the history.
    ASSERT_EQ(cli({"scan", kRange, "--json"}).exitCode, 0);

    const test_support::ProgramRun r = cli({"history", "--events", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Json::Value doc;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    ASSERT_TRUE(reader->parse(r.out.data(), r.out.data() + r.out.size(), &doc, &errors)) << errors << r.out;
    EXPECT_FALSE(doc.isMember("scans")) << "--events alone";
    const Json::Value& events = doc["events"];
    // The first scan gives 3 "appeared" events and the second adds 1 "offline", in that order, for
    // 4.
    ASSERT_EQ(events.size(), 4u) << r.out;
    for (Json::ArrayIndex i = 0; i < 3; ++i) EXPECT_EQ(events[i]["event"].asString(), "appeared");
    EXPECT_EQ(events[3]["event"].asString(), "offline");
    EXPECT_EQ(events[3]["miner"].asString(), KeyOf(kBoards[2]));
    EXPECT_EQ(events[3]["ip"].asString(), kBoards[2]);

    const test_support::ProgramRun one = cli({"history", "--ip", kBoards[2], "--csv"});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    // Board 3 has exactly two events, appeared and offline. Three newline-ended lines means one
    // line besides those two.
    EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 3) << one.out;
    const test_support::ProgramRun scans = cli({"history", "--scans", "--since", "1h"});
    ASSERT_EQ(scans.exitCode, 0) << scans.err;
    // Both scans ran within the last hour, so --since 1h keeps both.
    EXPECT_EQ(std::count(scans.out.begin(), scans.out.end(), '\n'), 3) << "a heading and two scans:\n" << scans.out;
    // "yesterday" is not an accepted --since value, and the program exits with 2.
    EXPECT_EQ(cli({"history", "--since", "yesterday"}).exitCode, 2);
}

// The events the store holds now, read as the History view reads them while serve writes.
std::vector<farm_history::MinerEvent> EventsIn(const std::string& path) {
    farm_history::HistoryStore store;
    std::string error;
    // An empty list comes back when the file cannot be opened, for instance before serve has
    // written it. AwaitEvents simply polls again.
    if (!store.OpenForReading(path, error)) return {};
    return store.Events({});
}

// Waits (polling the file, as a reader beside a running exporter does) until `done` holds for
// the recorded events; the last events read.
template <class Done>
std::vector<farm_history::MinerEvent> AwaitEvents(const std::string& path, Done done) {
    // Polls every 200 ms for up to 60 s. The last read is returned even if `done` never held, so
    // the caller's assertion shows what was actually recorded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<farm_history::MinerEvent> events = EventsIn(path);
    while (!done(events) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        events = EventsIn(path);
    }
    return events;
}

TEST_F(HistoryCli, ServeRecordsItsSweeps) {
    exporter_test::Child serve;
    // Port 0 lets serve pick its listening port. An empty result means it never reported one.
    // "--interval 1" makes sweeps frequent enough for the waits below.
    const std::string bound = exporter_test::StartServe(serve, Config(), farm().ports().api, farm().ports().svc,
                                                        {"--listen", "127.0.0.1:0", "--interval", "1", kRange});
    ASSERT_FALSE(bound.empty()) << serve.err();
    const std::string path = folder_.File("history.db");
    auto countOf = [](const std::vector<farm_history::MinerEvent>& events, farm_history::EventKind kind) {
        return std::count_if(events.begin(), events.end(), [kind](const auto& e) { return e.kind == kind; });
    };
    auto events = AwaitEvents(path, [&](const auto& e) { return countOf(e, farm_history::EventKind::Appeared) == 3; });
    ASSERT_EQ(countOf(events, farm_history::EventKind::Appeared), 3) << serve.err();

    SetDown(kBoards[2], true);
    events = AwaitEvents(path, [&](const auto& e) { return countOf(e, farm_history::EventKind::WentOffline) > 0; });
    // Exactly 4 events: the offline one adds to the three appearances, and later sweeps with no
    // change add nothing.
    ASSERT_EQ(events.size(), 4u) << "one board went offline, nothing else changed\n" << serve.err();
    EXPECT_EQ(events[3].kind, farm_history::EventKind::WentOffline);
    EXPECT_EQ(events[3].ip, kBoards[2]);

    ASSERT_TRUE(serve.Signal(SIGTERM));
    // serve has to exit with 0 within 30 s of SIGTERM, without ever logging that history went
    // unrecorded.
    EXPECT_EQ(serve.Exit(std::chrono::seconds(30)), 0) << serve.err();
    EXPECT_EQ(serve.err().find("History not recorded"), std::string::npos) << serve.err();
    farm_history::HistoryStore store;
    std::string error;
    ASSERT_TRUE(store.OpenForReading(path, error)) << error;
    const auto scans = store.Scans(0);
    // There is at least one row per sweep. The first sweep saw 3 boards, and the last, with board
    // 3 still down, saw 2.
    ASSERT_GE(scans.size(), 2u) << "a row per sweep";
    EXPECT_EQ(scans.front().found, 3);
    EXPECT_EQ(scans.back().found, 2);
    EXPECT_EQ(scans.back().ranges, kRange);
}

}  // namespace
