// rigvane-cli scan records into the farm history and rigvane-cli history lists it, both run
// as the operator runs them, against minersim boards on loopback.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/strings.h"
#include "sim/farm.h"
#include "support/farm_suite.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

constexpr const char* kRange = "127.94.0.1-3";
const char* const kBoards[] = {"127.94.0.1", "127.94.0.2", "127.94.0.3"};

std::string KeyOf(const std::string& ip) { return common::UpperAscii(sim::MacForAddress(ip)); }

class HistoryCli : public test_support::FarmSuite {
protected:
    static void SetUpTestSuite() {
        StartFarm([](sim::Farm& farm) {
            for (const char* ip : kBoards) farm.AddBoard(ip, sim::ModelProfile("QV-J3", ip));
        });
    }
    static void TearDownTestSuite() { StopFarm(); }

    void TearDown() override { SetDown(kBoards[2], false); }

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
    ASSERT_EQ(cli({"scan", kRange, "--json"}).exitCode, 0);

    const test_support::ProgramRun r = cli({"history", "--events", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Json::Value doc;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    ASSERT_TRUE(reader->parse(r.out.data(), r.out.data() + r.out.size(), &doc, &errors)) << errors << r.out;
    EXPECT_FALSE(doc.isMember("scans")) << "--events alone";
    const Json::Value& events = doc["events"];
    ASSERT_EQ(events.size(), 4u) << r.out;
    for (Json::ArrayIndex i = 0; i < 3; ++i) EXPECT_EQ(events[i]["event"].asString(), "appeared");
    EXPECT_EQ(events[3]["event"].asString(), "offline");
    EXPECT_EQ(events[3]["miner"].asString(), KeyOf(kBoards[2]));
    EXPECT_EQ(events[3]["ip"].asString(), kBoards[2]);

    const test_support::ProgramRun one = cli({"history", "--ip", kBoards[2], "--csv"});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 3) << one.out;
    const test_support::ProgramRun scans = cli({"history", "--scans", "--since", "1h"});
    ASSERT_EQ(scans.exitCode, 0) << scans.err;
    EXPECT_EQ(std::count(scans.out.begin(), scans.out.end(), '\n'), 3) << "a heading and two scans:\n" << scans.out;
    EXPECT_EQ(cli({"history", "--since", "yesterday"}).exitCode, 2);
}

}  // namespace
