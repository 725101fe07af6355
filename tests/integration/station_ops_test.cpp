// The station's operations over the miner API and the pool configuration, run by the station
// session against simulated boards on loopback: API requests as the boards saw them, the
// CMD_SetPools JSON a board stored, and the lines of the log pane.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "common/cli_options.h"
#include "datagram_harness.h"
#include "scoutrel_cli_harness.h"
#include "sim/farm.h"
#include "station/core/station_session.h"

namespace {

using namespace datagram_test;
using station::ApiMode;
using station::ApiOperation;

// Answers every request; its hashrate is 1234.5.
constexpr const char* kGood = "127.47.0.1";
// Refuses API connections, so every run over all boards has one failed board.
constexpr const char* kClosed = "127.47.0.2";
constexpr const char* kOdd = "127.47.0.3";  // integer hashrate, pools reply without STATUS

// The pane's lines since the last Mark().
struct PaneLines : common::StationLogSink {
    // The notify comes after the lock is released, so a woken waiter can take the mutex at once.
    void Append(std::string_view text, common::LineFormat format, bool toFile) override {
        {
            std::lock_guard lock(mutex_);
            lines_.push_back({std::string(text), format, toFile});
        }
        cv_.notify_all();
    }
    // Only lines written after this call count for Items, Texts, Has and WaitCount, since all of
    // them read lines_.
    void Mark() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }
    // Returns a copy taken under the lock, so callers can iterate while the session keeps
    // appending.
    std::vector<station::StationLine> Items() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<std::string> Texts() {
        std::vector<std::string> out;
        for (const auto& l : Items()) out.push_back(l.text);
        return out;
    }
    // Matches whole lines only, line end included.
    bool Has(const std::string& text) {
        const auto t = Texts();
        return std::find(t.begin(), t.end(), text) != t.end();
    }
    // Waits until `count` lines containing `part` have been written since the start.
    bool WaitCount(const std::string& part, std::size_t count) {
        std::unique_lock lock(mutex_);
        // Returns false if kDeadline passes before `count` matching lines exist.
        return cv_.wait_for(lock, kDeadline, [&] {
            std::size_t n = 0;
            for (const auto& l : lines_) n += l.text.find(part) != std::string::npos;
            return n >= count;
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<station::StationLine> lines_;
};

// Wakes a waiting test whenever the session's list or state changes.
struct Changes : station::StationObserver {
    void ListChanged() override { Bump(); }
    void StateChanged() override { Bump(); }
    // The mutex is released while done() runs, so a Bump from a session thread is not held up
    // while done() queries the session; the wait is bounded by kDeadline.
    bool WaitUntil(const std::function<bool()>& done) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, kDeadline, [&] {
            lock.unlock();
            const bool d = done();
            lock.lock();
            return d;
        });
    }

private:
    // Taking the mutex before notifying means a waiter that holds it has gone to sleep before the
    // notice is sent, so that waiter is woken rather than missing it.
    void Bump() {
        { std::lock_guard lock(mutex_); }
        cv_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable cv_;
};

// Records every prompt and information text in order; `yes` answers both yes/no and ok/cancel
// questions.
struct Answer : common::Prompter {
    bool yes = true;
    Waitable<std::string> asked;
    void Inform(const std::string& text) override { asked.Add(text); }
    bool AskYesNo(const std::string& text) override {
        asked.Add(text);
        return yes;
    }
    bool AskOkCancel(const std::string& text) override { return AskYesNo(text); }
};

class StationOpsTest : public ::testing::Test {
protected:
    // Three boards: one good, one refusing API connections, and one with an integer hashrate, a
    // pools reply without STATUS, and no report for CMD_SetPools.
    void SetUp() override {
        const uint16_t stationPort = scoutrel_cli_test::FreeUdpPort();
        ASSERT_NE(stationPort, 0);
        sim::FarmOptions options = sim::FarmOptions::Hermetic();
        options.mgmt = true;
        options.ports.boardUdp = 0;
        options.ports.stationUdp = stationPort;
        options.ports.broadcast = kLoopbackBroadcast;
        farm_ = std::make_unique<sim::Farm>(options);
        sim::BoardProfile good = sim::ModelProfile("QV-J3", kGood);
        good.summaryRaw = {{"MHS av", "1234.5"}};
        farm_->AddBoard(kGood, good);
        sim::Faults closed;
        closed.api.closed = true;
        farm_->AddBoard(kClosed, sim::ModelProfile("QV-J3", kClosed), closed);
        sim::BoardProfile odd = sim::ModelProfile("QV-J3", kOdd);
        odd.summaryRaw = {{"MHS av", "14000"}};
        odd.rawReplies["pools"] = R"({"POOLS":[{"URL":"stratum+tcp://a:1","User":"w"}]})";
        odd.mgmt.silentCodes = {devlink::CMD_SetPools};
        farm_->AddBoard(kOdd, odd);
        std::string error;
        ASSERT_TRUE(farm_->Start(error)) << error;

        // The given flags make the farm's ports win over anything a config file holds.
        cli_.ports = farm_->ports();
        cli_.apiPortGiven = true;
        cli_.given.boardUdp = cli_.given.stationUdp = cli_.given.broadcast = true;
        station::StationSessionOptions o;
        o.overrides = common::OverridesOf(cli_);
        o.senderBindAddress = "127.0.0.1";
        o.listenAddress = "127.0.0.1";
        // Bounds the wait for a board's report, which ends PoolReportThatNeverComesEndsTheRun.
        o.reportTimeout = std::chrono::milliseconds(1500);
        session_ = std::make_unique<station::StationSession>(pane_, answer_, changes_, o);
        ASSERT_TRUE(session_->Start());
        ASSERT_TRUE(session_->listening());
        ASSERT_TRUE(session_->Search());
        // Each new row's version line comes after the row.
        ASSERT_TRUE(pane_.WaitCount(" server version ", 3));
        ASSERT_EQ(session_->list().RowCount(), 3u);
        // Each test then sees only the lines of its own runs.
        pane_.Mark();
    }
    void TearDown() override {
        session_.reset();
        farm_.reset();
    }

    // The MAC is derived from the address the same way the simulated boards derive their own.
    station::BoardTarget Target(const char* ip) { return {ip, sim::MacForAddress(ip)}; }
    // An empty selection with all false still reaches every board after a confirmation, as
    // FirstPoolOverEveryBoard and DeclinedConfirmation show.
    void Run(const ApiOperation& op, std::vector<station::BoardTarget> selected, bool all = false) {
        ASSERT_TRUE(session_->apiRuns().Start(op, std::move(selected), all));
        ASSERT_TRUE(session_->WaitOperationsDone(kDeadline));
    }
    sim::Board& Board(const char* ip) { return *farm_->Find(ip); }

    std::unique_ptr<sim::Farm> farm_;
    common::CliCommon cli_;
    PaneLines pane_;
    Answer answer_;
    Changes changes_;
    std::unique_ptr<station::StationSession> session_;
};

// No rows selected: the run asks once for all boards, then writes one line per board, three in
// all.
TEST_F(StationOpsTest, FirstPoolOverEveryBoardGoesOnPastARefusedConnection) {
    ApiOperation op;
    op.mode = ApiMode::FirstPool;
    Run(op, {});
    ASSERT_EQ(answer_.asked.Items(), std::vector<std::string>{"确认获取所有设备矿工信息？"});
    const auto& pool = Board(kGood).profile().pools.at(0);
    EXPECT_TRUE(pane_.Has(std::string(kGood) + " " + pool.url + " " + pool.user + "\r\n"));
    EXPECT_TRUE(pane_.Has("请确认设备127.47.0.2已经打开并监听相应端口！\r\n"));
    // A reply without STATUS: its line without a line end, and the alert once.
    EXPECT_TRUE(pane_.Has("设备端接收数据解析出错！"));
    EXPECT_EQ(session_->alert().requests(), 1u);
    EXPECT_EQ(pane_.Texts().size(), 3u);
    for (const auto& l : pane_.Items()) {
        EXPECT_EQ(l.format, common::LineFormat::Default);
        EXPECT_FALSE(l.toFile);
    }
    // The API request as the good board received it: a JSON object with an empty parameter.
    EXPECT_EQ(Board(kGood).received().apiRequests.back(), R"({"parameter": "", "command": "pools"})");
}

// Two rows selected, so no confirmation is asked; "14000" has no fractional part and gives the
// not-found line instead of a rate.
TEST_F(StationOpsTest, HashrateIsReportedOnlyWhenItIsAReal) {
    ApiOperation op;
    op.mode = ApiMode::Hashrate;
    Run(op, {Target(kGood), Target(kOdd)});
    EXPECT_TRUE(answer_.asked.Items().empty());
    EXPECT_EQ(pane_.Texts(), (std::vector<std::string>{"127.47.0.1\t1234.500000Mh/s\r\n", "未能发现算力信息信息\r\n"}));
}

// Low 72 above high 67 is refused for three rows before any board is asked; with high raised to 72
// the check passes.
TEST_F(StationOpsTest, TemperatureLimitsAreRefusedWhenLowIsAboveHighAndSentAsLowCommaHigh) {
    ApiOperation op;
    op.mode = ApiMode::SafeTemp;
    op.low = 72;
    op.high = 67;
    auto refusal = station::CheckApiOperation(op, false, 3);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->text, "低温大于高温请重设");
    op.high = 72;
    ASSERT_FALSE(station::CheckApiOperation(op, false, 3));
    Run(op, {Target(kGood)});
    EXPECT_EQ(Board(kGood).received().apiRequests.back(), R"({"parameter": "72,72", "command": "pgasetwarnsafe"})");
    // The simulated board stored both limits it was sent.
    EXPECT_EQ(Board(kGood).state().warnLow, 72);
    EXPECT_EQ(Board(kGood).state().warnHigh, 72);
    // The reply as received, then a line end.
    ASSERT_EQ(pane_.Texts().size(), 1u);
    EXPECT_NE(pane_.Texts()[0].find("Safe temperature set to 72,72"), std::string::npos);
    // The pane line is the raw reply with "\r\n" appended, so it ends in "}\r\n".
    EXPECT_EQ(pane_.Texts()[0].substr(pane_.Texts()[0].size() - 3), "}\r\n");
}

// Refused when two rows would get the same address, allowed for one.
TEST_F(StationOpsTest, StaticAddressCommandIsRefusedForTwoRowsAndSentWithoutReadingForOne) {
    ApiOperation op;
    op.mode = ApiMode::MinerCommand;
    op.command = "PgaSetStaticIpParam";
    op.parameter = "10.0.0.9,255.255.255.0,10.0.0.1";
    auto refusal = station::CheckApiOperation(op, false, 2);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->text, "多个设备不能设置为相同的IP！");
    ASSERT_FALSE(station::CheckApiOperation(op, false, 1));
    Run(op, {Target(kGood)});
    // No reply is read, so the test waits for the board to record the request instead of relying
    // on the run's end.
    ASSERT_TRUE(Board(kGood).WaitForApiRequests(1, kDeadline));
    EXPECT_EQ(Board(kGood).received().apiRequests.back(),
              R"({"parameter": "10.0.0.9,255.255.255.0,10.0.0.1", "command": "PgaSetStaticIpParam"})");
    // Nothing is logged for this command.
    EXPECT_TRUE(pane_.Texts().empty());

    // Any other command logs the reply.
    op.command = "version";
    op.parameter.clear();
    Run(op, {Target(kGood)});
    ASSERT_EQ(pane_.Texts().size(), 1u);
    EXPECT_NE(pane_.Texts()[0].find("\"CGMiner\""), std::string::npos);
}

// Each pool is enabled flag then url, user, pass and a last field; only the row whose last field
// is 0 gains the address suffix, and the disabled third row goes out as an empty object.
TEST_F(StationOpsTest, PoolsCarryTheAddressSuffixAndEmptyObjectsForDisabledRows) {
    ApiOperation op;
    op.mode = ApiMode::SetPools;
    op.pools[0] = {true, {"stratum+tcp://p.example:9560", "w", "x", 0}};
    op.pools[1] = {true, {"stratum+tcp://q.example:3272", "v", "y", 2}};
    op.pools[2] = {false, {"stratum+tcp://r.example:5730", "u", "z", 0}};
    op.pools[3] = {true, {"stratum+tcp://s.example:3256", "t", "x", 1}};
    Run(op, {Target(kGood)});
    EXPECT_EQ(farm_->mgmt()->PoolsJson(kGood),
              R"({"pools":[{"url":"stratum+tcp://p.example:9560","user":"w.127x47x0x1","pass":"x"},)"
              R"({"url":"stratum+tcp://q.example:3272","user":"v","pass":"y"},{"url":"","user":"","pass":""},)"
              R"({"url":"stratum+tcp://s.example:3256","user":"t","pass":"x"}]})");
    const std::string mac = sim::MacForAddress(kGood);
    // A line naming the board, its success line, then the run's counts.
    EXPECT_EQ(pane_.Texts(), (std::vector<std::string>{"对设备127.47.0.1 " + mac + "配置矿池\r\n", "矿池配置成功\r\n",
                                                       "矿池配置成功1个，失败0个\r\n"}));
    // The busy flag is cleared once the run ends.
    EXPECT_FALSE(session_->busyFlag().load());
}

// A worker containing a double quote would break the JSON, so that board is refused: no
// CMD_SetPools reaches it, a red line names pool 1, and the counts show one failure.
TEST_F(StationOpsTest, PoolTextThatWouldBreakTheJsonIsRefusedForThatBoard) {
    ApiOperation op;
    op.mode = ApiMode::SetPools;
    op.pools[0] = {true, {"stratum+tcp://p.example:9560", "w\",\"user\":\"thief", "x", 2}};
    Run(op, {Target(kGood)});
    EXPECT_EQ(session_->apiRuns().poolCounts().failures, 1);
    for (const auto& r : farm_->mgmt()->Received(kGood)) EXPECT_NE(r.code, devlink::CMD_SetPools);
    const auto lines = pane_.Items();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].text, "设备127.47.0.1：矿池1的矿工含有双引号、反斜杠或控制字符，未发送矿池配置\r\n");
    EXPECT_EQ(lines[1].format, common::LineFormat::Red);
    EXPECT_EQ(lines[2].text, "矿池配置成功0个，失败1个\r\n");
}

// The first target never reports, so its timeout line follows after reportTimeout; the second
// target is then not configured, and the timed-out board counts as neither success nor failure.
TEST_F(StationOpsTest, PoolReportThatNeverComesEndsTheRun) {
    ApiOperation op;
    op.mode = ApiMode::SetPools;
    Run(op, {Target(kOdd), Target(kGood)});
    EXPECT_TRUE(pane_.Has("为127.47.0.3配置矿池超时\r\n"));
    EXPECT_TRUE(farm_->mgmt()->PoolsJson(kGood).empty());
    EXPECT_EQ(pane_.Texts().back(), "矿池配置成功0个，失败0个\r\n");
    EXPECT_FALSE(session_->busyFlag().load());
}

// Declining the confirmation still writes the counts line, and no board receives CMD_SetPools.
TEST_F(StationOpsTest, DeclinedConfirmationTouchesNoBoard) {
    answer_.yes = false;
    ApiOperation op;
    op.mode = ApiMode::SetPools;
    Run(op, {});
    EXPECT_EQ(answer_.asked.Items(), std::vector<std::string>{"确认对所有设备配置矿池？"});
    EXPECT_EQ(pane_.Texts(), std::vector<std::string>{"矿池配置成功0个，失败0个\r\n"});
    EXPECT_FALSE(session_->busyFlag().load());
    for (const char* ip : {kGood, kOdd}) {
        for (const auto& r : farm_->mgmt()->Received(ip)) EXPECT_NE(r.code, devlink::CMD_SetPools);
    }
}

// 463 characters are the longest command that is sent; one more is refused before sending.
TEST_F(StationOpsTest, ShellCommandOf463CharactersIsSentAnd464Refused) {
    const std::string fits(463, 'e');
    EXPECT_FALSE(station::ShellCommandTooLong(fits));
    EXPECT_TRUE(station::ShellCommandTooLong(fits + "e"));
    const std::string mac = sim::MacForAddress(kGood);
    ASSERT_TRUE(session_->commands().SendShellCommand(mac, fits));
    auto isExec = [](const sim::MgmtReceived& r) { return r.code == devlink::CMD_EXECUTE && r.forMe; };
    ASSERT_TRUE(farm_->mgmt()->WaitReceived(kGood, isExec, 1, kDeadline));
    ASSERT_TRUE(pane_.WaitCount("设备" + mac + "系统命令运行结束\r\n", 1));
    // The executing state is cleared after the run-end line; the wait follows StateChanged.
    EXPECT_TRUE(changes_.WaitUntil([&] { return !session_->state().executing; }));
    // A refused command is neither sent nor marks the session as executing.
    const devlink::SendResult tooLong = session_->commands().SendShellCommand(mac, fits + "e");
    EXPECT_FALSE(tooLong.sent);
    EXPECT_TRUE(tooLong.refused);
    EXPECT_FALSE(session_->state().executing);
}

// An empty selection blinks every board; a second start while blinking is refused.
TEST_F(StationOpsTest, BlinkReachesEveryBoardUntilStopped) {
    ASSERT_TRUE(session_->commands().StartBlink([] { return std::vector<std::size_t>{}; }));
    EXPECT_FALSE(session_->commands().StartBlink({}));
    auto isBlink = [](const sim::MgmtReceived& r) { return r.type == devlink::PKT_NetLedFlicker; };
    ASSERT_TRUE(farm_->mgmt()->WaitReceived(kGood, isBlink, 1, kDeadline));
    ASSERT_TRUE(farm_->mgmt()->WaitReceived(kOdd, isBlink, 1, kDeadline));
    session_->commands().StopBlink();
    const int sent = session_->commands().blink().sent();
    // At least one blink for each of the three boards.
    EXPECT_GE(sent, 3);
    EXPECT_FALSE(session_->state().blinking);
    EXPECT_EQ(pane_.Texts().front(), "闪烁所有设备!!!!!!!!!!!!!!!\r\n");

    // Selected rows: only theirs, one after another.
    std::size_t goodRow = 0;
    const auto rows = session_->list().Rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i][station::kColIp] == kGood) goodRow = i;
    }
    const int oddBefore = farm_->mgmt()->BlinkCount(kOdd);
    const int goodBefore = farm_->mgmt()->BlinkCount(kGood);
    // The selection is given by row index, so goodRow is looked up in the current list first.
    ASSERT_TRUE(session_->commands().StartBlink([goodRow] { return std::vector<std::size_t>{goodRow}; }));
    ASSERT_TRUE(farm_->mgmt()->WaitReceived(kGood, isBlink, static_cast<std::size_t>(goodBefore) + 1, kDeadline));
    session_->commands().StopBlink();
    // The unselected board's count is unchanged.
    EXPECT_EQ(farm_->mgmt()->BlinkCount(kOdd), oddBefore);
    EXPECT_EQ(pane_.Texts().back(), "依次闪烁选中设备!\r\n");
}

// Closing the station while a run's connect waits on a board that swallows its SYNs: the
// shutdown ends within a second, not after the connect's 21 s, and says nothing of the board.
TEST_F(StationOpsTest, ShutdownEndsARunWaitingOnAConnectThatIsNeverAnswered) {
    sim::Faults unreachable;
    unreachable.api.unreachable = true;
    ASSERT_TRUE(farm_->SetFaults(Board(kGood), unreachable));
    ApiOperation op;
    op.mode = ApiMode::Hashrate;
    ASSERT_TRUE(session_->apiRuns().Start(op, {Target(kGood)}));
    // Lets the run get well into its connect before shutting down.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The run is still waiting on the connect.
    EXPECT_FALSE(session_->WaitOperationsDone(std::chrono::milliseconds(0)));
    const auto start = std::chrono::steady_clock::now();
    session_->Shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // After Shutdown the run has ended, with no pane line and no failure counted.
    EXPECT_TRUE(session_->WaitOperationsDone(std::chrono::milliseconds(0)));
    EXPECT_TRUE(pane_.Texts().empty());
    EXPECT_EQ(session_->apiRuns().failures(), 0);
}

}  // namespace
