// Pool assignment against simulated boards: the JSON each board received, the counts and
// status lines, the rows kept in POOLS, and the texts that are refused instead of spliced.
#include "common/text_codec.h"
#include "farm/ops/pool_assignment.h"
#include "ops_harness.h"

namespace {

using namespace ops_test;
using farm_ops::PoolRows;
using farm_ops::PoolRunner;

// Records every status line the runner reports and then passes it to an optional hook. The mutex
// lets Lines be read while the runner may still be calling OnStatus.
class StatusRecorder : public farm_ops::PoolObserver {
public:
    void OnStatus(const std::string& text) override {
        {
            std::lock_guard lock(mutex_);
            lines_.push_back(text);
        }
        // The hook runs after the lock is released. A hook that calls back into the runner, as the
        // Stop test's Toggle does, or reads Lines, therefore never runs while the mutex is held.
        if (onStatus) onStatus(text);
    }
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        // Returns a copy, so the caller can inspect the lines without holding the lock.
        return lines_;
    }
    std::function<void(const std::string&)> onStatus;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Only row 0 is enabled, with type 0. In the first test, type 0 gives the user acct.127x62x0x3 for
// 127.62.0.3. The three disabled rows still go out, as empty url, user and pass members.
PoolRows OneIpRow() {
    PoolRows rows;
    rows[0] = {true, "stratum+tcp://p1.example:9560", "acct", "pw", 0};
    for (int i = 1; i < 4; ++i) rows[static_cast<std::size_t>(i)] = {false, "u", "w", "p", 1};
    return rows;
}

TEST(OpsPools, SelectedDevicesGetTheirJsonAndTheCounts) {
    OpsFarm f;
    std::vector<std::string> ips;
    for (int i = 1; i <= 10; ++i) ips.push_back("127.62.0." + std::to_string(i));
    for (const auto& ip : ips) {
        f.Add(ip, [&](sim::BoardProfile& p, auto&) {
            // Only ips[7] answers the set-pools request with a 500 status, so it is the single
            // failure in the counts.
            if (ip == ips[7]) p.svcStatus[devlink::SVC_SETPOOLS] = "500 busy";
        });
    }
    f.Start();
    f.ListRows(ips);

    StatusRecorder status;
    PoolRunner runner(f.Env(), &status);
    runner.SetRows(OneIpRow());
    // The selection is given out of order. The status lines below show that the devices are
    // handled in index order: 2, 4, then 7.
    const std::vector<int> selected = {7, 2, 4};
    // The expected text pins the runner's wording exactly, including its two spaces.
    EXPECT_EQ(runner.OpeningStatus(selected), "3 devices' pool  will be set up");
    // Toggle on an idle runner starts the run. The same call stops a running one, as the Stop test
    // shows.
    ASSERT_EQ(runner.Toggle(selected), farm_ops::RunControl::StartResult::Started);
    runner.Wait();

    // Boards outside the selection must not have been connected at all.
    for (std::size_t i = 0; i < ips.size(); ++i) {
        const sim::Received got = f.farm().board(i).received();
        if (i != 2 && i != 4 && i != 7) {
            EXPECT_EQ(got.svcConnections, 0) << ips[i];
            continue;
        }
        ASSERT_EQ(got.svcPackets.size(), 1u) << ips[i];
        // ips[i] is 127.62.0.(i+1), hence i + 1 in the user suffix. Four pool members are always
        // present; disabled rows are empty ones.
        const std::string json =
            std::string(R"({"pools":[{"url":"stratum+tcp://p1.example:9560","user":"acct.127x62x0x)") +
            std::to_string(i + 1) + R"(","pass":"pw"},)" +
            R"({"url":"","user":"","pass":""},{"url":"","user":"","pass":""},{"url":"","user":"","pass":""}]})";
        EXPECT_EQ(got.svcPackets[0], SvcBytes(1, 7, json));
    }
    // The simulated board keeps one pool for this payload, holding the suffixed user.
    EXPECT_EQ(f.farm().board(2).state().pools.size(), 1u);
    EXPECT_EQ(f.farm().board(2).state().pools[0].user, "acct.127x62x0x3");

    // There is one start line per selected device, in index order, followed by the totals. The
    // totals line uses a full-width comma.
    EXPECT_EQ(status.Lines(),
              (std::vector<std::string>{ips[2] + ":start to set up\r\n", ips[4] + ":start to set up\r\n",
                                        ips[7] + ":start to set up\r\n", "Success number:2，Failure number:1\r\n"}));
    EXPECT_EQ(runner.successes(), 2);
    EXPECT_EQ(runner.failures(), 1);
    const std::string debug = f.log().Joined(common::LogPane::Debug);
    // The per-device result goes to the Debug pane in Chinese text.
    EXPECT_NE(debug.find("设置设备" + ips[2] + "矿池成功\r\n"), std::string::npos);
    EXPECT_NE(debug.find("设置设备" + ips[7] + "矿池失败\r\n"), std::string::npos) << "a full reply without 200 fails";
}

TEST(OpsPools, StartKeepsTheRowsInPoolsInTheirOrder) {
    OpsFarm f;
    f.Add("127.62.1.1");
    f.Start();
    f.ListRows({"127.62.1.1"});
    PoolRunner runner(f.Env());
    PoolRows rows = OneIpRow();
    // Enables a second row with another type, so the save is checked for more than one row.
    rows[1] = {true, "stratum+tcp://p2.example:3272", "w2", "x", 2};
    runner.SetRows(rows);
    // The empty selection still covers the single listed row.
    ASSERT_EQ(runner.Start({}), farm_ops::RunControl::StartResult::Started);
    runner.Wait();

    // Start has saved the rows to the config, and loading them back gives equal rows.
    EXPECT_EQ(farm_ops::LoadPoolRows(f.config()), rows);
    std::string text;
    ASSERT_TRUE(common::ReadTextFile(f.config().path(), text));
    // Gives the position of the first "KEY=" in the file. A missing key yields npos, the largest
    // value, so the ordering checks fail.
    const auto at = [&](const std::string& key) { return text.find(key + "="); };
    // Within a row, the keys come in the order CHECK, URL, WORKER, PASSWORD, TYPE.
    EXPECT_LT(at("CHECK1"), at("URL1"));
    EXPECT_LT(at("URL1"), at("WORKER1"));
    EXPECT_LT(at("WORKER1"), at("PASSWORD1"));
    EXPECT_LT(at("PASSWORD1"), at("TYPE1"));
    EXPECT_LT(at("TYPE1"), at("CHECK2"));
    // Checks the order across the boundary from row 3 to row 4.
    EXPECT_LT(at("TYPE3"), at("CHECK4"));
}

TEST(OpsPools, TextsThatWouldBreakTheJsonAreRefusedPerDevice) {
    OpsFarm f;
    const std::string ip = "127.62.2.1";
    f.Add(ip);
    f.Start();
    f.ListRows({ip});
    // A MAC cell of an imported list that tries to add a member of its own.
    f.table().SetCell(0, farm::kColMac, R"(AA","pass":"stolen)");

    // Each case edits one field, and the refusal line names the field and the 1-based pool number.
    // The length case gives 10 bytes of opening, 1047 for the first member (1000 u's plus user
    // acct.127x62x2x1), 93 for three empty members with their commas, and 2 for the closing: 1152
    // bytes.
    struct Case {
        const char* name;
        std::function<void(PoolRows&)> edit;
        std::string line;
    } cases[] = {
        {"quote in the MAC suffix", [](PoolRows& r) { r[0].type = 1; },
         ip + ": pool 1: the worker holds a double quote, a backslash or a control character; the pools were not "
              "sent\r\n"},
        {"backslash in a password", [](PoolRows& r) { r[0].password = "a\\"; },
         ip + ": pool 1: the password holds a double quote, a backslash or a control character; the pools were not "
              "sent\r\n"},
        {"line feed in a URL",
         [](PoolRows& r) {
             // Row index 2 is reported as pool 3.
             r[2] = {true, "stratum+tcp://x\n", "w", "p", 2};
         },
         ip +
             ": pool 3: the URL holds a double quote, a backslash or a control character; the pools were not sent\r\n"},
        {"longer than the payload", [](PoolRows& r) { r[0].url = std::string(1000, 'u'); },
         ip + ": the pools text is 1152 bytes, more than 1023; the pools were not sent\r\n"},
    };
    // Each case gets a cleared log and a fresh runner and recorder.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.log().Clear();
        StatusRecorder status;
        PoolRunner runner(f.Env(), &status);
        PoolRows rows = OneIpRow();
        c.edit(rows);
        runner.SetRows(rows);
        ASSERT_EQ(runner.Start({}), farm_ops::RunControl::StartResult::Started);
        runner.Wait();
        // Exactly one Operation-pane line is written per refused device.
        EXPECT_LINES(f.log(), {Operation(c.line, true)});
        EXPECT_EQ(status.Lines().back(), "Success number:0，Failure number:1\r\n");
    }
    // Across all four cases the board never received a service connection, so the texts are
    // refused before any connection is made.
    EXPECT_EQ(f.farm().board(0).received().svcConnections, 0);
}

TEST(OpsPools, StopEndsWithTheCountsSoFar) {
    OpsFarm f;
    const std::vector<std::string> ips = {"127.62.3.1", "127.62.3.2", "127.62.3.3"};
    for (const auto& ip : ips) f.Add(ip);
    f.Start();
    f.ListRows(ips);

    StatusRecorder status;
    PoolRunner runner(f.Env(), &status);
    runner.SetRows(OneIpRow());
    // The hook fires on the first device's start line. Toggle on a running runner stops it, but
    // that device still finishes and counts as a success.
    status.onStatus = [&](const std::string& text) {
        if (text == ips[0] + ":start to set up\r\n") runner.Toggle({});
    };
    ASSERT_EQ(runner.Toggle({}), farm_ops::RunControl::StartResult::Started);
    runner.Wait();
    EXPECT_EQ(status.Lines().back(), "Success number:1，Failure number:0\r\n");
    // The second board was never contacted once Stop was requested.
    EXPECT_EQ(f.farm().board(1).received().svcConnections, 0);
    // After Wait the runner is idle, so quitting is allowed.
    EXPECT_TRUE(runner.RequestQuit());
}

TEST(OpsPools, EachFaultOfTheServiceCountsAFailureWithItsLine) {
    using Tweak = std::function<void(sim::BoardProfile&, sim::Faults&)>;
    struct Case {
        const char* name;
        Tweak tweak;
        std::string line;  // "%s" standing for the address
    };
    // Each case puts a different fault on its own board, so board i shows only case i's fault.
    const std::vector<Case> cases = {
        {"closed", [](auto&, sim::Faults& x) { x.svc.closed = true; }, "%s connection failed please check it\r\n"},
        {"hang-up", [](auto&, sim::Faults& x) { x.svc.hangUp = true; }, "%s:failed to set pool up,please check it\r\n"},
        {"short reply", [](auto&, sim::Faults& x) { x.svcReplyBytes = 1071; },
         "%s:failed to set pool up,please check it\r\n"},
        {"reset", [](auto&, sim::Faults& x) { x.svc.resetMidReply = true; },
         "%s:failed to set pool up,please check it\r\n"},
        {"wrong status", [](sim::BoardProfile& p, auto&) { p.svcStatus[devlink::SVC_SETPOOLS] = "500 busy"; },
         "设置设备%s矿池失败\r\n"},
    };
    OpsFarm f;
    std::vector<std::string> ips;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ips.push_back("127.62.4." + std::to_string(i + 1));
        f.Add(ips.back(), cases[i].tweak);
    }
    f.Start();
    f.ListRows(ips);
    // With type 2 the user goes out unchanged as acct, so every board gets this same JSON.
    const std::string json =
        R"({"pools":[{"url":"stratum+tcp://p1.example:9560","user":"acct","pass":"pw"},)"
        R"({"url":"","user":"","pass":""},{"url":"","user":"","pass":""},{"url":"","user":"","pass":""}]})";
    PoolRows rows = OneIpRow();
    rows[0].type = 2;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        f.log().Clear();
        StatusRecorder status;
        PoolRunner runner(f.Env(), &status);
        runner.SetRows(rows);
        // Selects only row i, so each pass touches only the board that carries case i's fault.
        ASSERT_EQ(runner.Start({static_cast<int>(i)}), farm_ops::RunControl::StartResult::Started);
        runner.Wait();
        std::string line = cases[i].line;
        line.replace(line.find("%s"), 2, ips[i]);
        // The JSON is logged to Debug before each attempt, even for the board whose service port
        // is closed.
        EXPECT_LINES(f.log(), {Debug(json + "\r\n"), Debug(line, true)});
        EXPECT_EQ(status.Lines().back(), "Success number:0，Failure number:1\r\n");
    }
}

}  // namespace
