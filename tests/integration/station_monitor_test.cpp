// The station's device monitor against simulated boards with real sockets: the version line,
// a refused connection, a reply that is not JSON, a board that never answers, and the
// interval's floor.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <thread>

#include "common/ini_profile.h"
#include "station_flow_harness.h"

namespace {

using namespace station_flow_test;

const std::string kVisit = "将要连接设备 ";

// The lines of the first pass, by board: what followed its "将要连接设备" line up to the next.
std::map<std::string, std::vector<std::string>> FirstPass(const std::vector<std::string>& seen, std::size_t boards) {
    std::map<std::string, std::vector<std::string>> pass;
    std::string current;
    for (const std::string& l : seen) {
        if (l.rfind(kVisit, 0) == 0) {
            current = l.substr(kVisit.size(), l.size() - kVisit.size() - 2);
            if (pass.count(current)) break;  // the second pass begins
            pass[current];
            continue;
        }
        if (!current.empty()) pass[current].push_back(l);
    }
    EXPECT_EQ(pass.size(), boards);
    return pass;
}

TEST_F(StationFlowTest, MonitorLogsVersionsAndSoundsTheAlertForBoardsThatFail) {
    Add("127.46.0.1").rawReplies["devs"] = R"({"STATUS":[{"Description":"x"}]})";
    sim::BoardProfile& refused = Add("127.46.0.2");
    (void)refused;
    Add("127.46.0.3").rawReplies["devs"] = "this is not JSON";
    Add("127.46.0.4");
    Add("127.46.0.5").rawReplies["devs"] = R"({"DEVS":[]})";
    sim::Faults closed;
    closed.api.closed = true;
    sim::Faults silent;
    silent.api.silent = true;
    Start();
    ASSERT_TRUE(farm_->SetFaults(*farm_->Find("127.46.0.2"), closed));
    ASSERT_TRUE(farm_->SetFaults(*farm_->Find("127.46.0.4"), silent));

    ASSERT_TRUE(session_->StartMonitor(std::chrono::milliseconds(100)));
    EXPECT_TRUE(session_->monitoring());
    // Two visits of the last board listed: the first pass is then complete.
    const std::string last = session_->list().Rows().back()[station::kColIp];
    ASSERT_TRUE(events_.WaitText(kVisit + last + "\r\n", 2));
    session_->StopMonitor();
    EXPECT_FALSE(session_->monitoring());

    auto pass = FirstPass(events_.seen.Items(), 5);
    using Lines = std::vector<std::string>;
    EXPECT_EQ(pass["127.46.0.1"], (Lines{"设备版本信息x\r\n"}));
    EXPECT_EQ(pass["127.46.0.2"], (Lines{"请确认设备监听端口是否正确！\r\n", "ALERT 127.46.0.2"}));
    EXPECT_EQ(pass["127.46.0.3"], Lines{});
    // Silence is bounded by the interval and counts as the board's alert.
    EXPECT_EQ(pass["127.46.0.4"], (Lines{"设备端接收数据失败！", "ALERT 127.46.0.4"}));
    EXPECT_EQ(pass["127.46.0.5"], (Lines{"设备端接收数据解析失败！", "ALERT 127.46.0.5"}));
    // The request is the monitor's own form.
    const auto requests = farm_->Find("127.46.0.1")->received().apiRequests;
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0], R"({"command":"devs"})");
}

TEST_F(StationFlowTest, MonitorIntervalHasAFloorOf100AndIsSaved) {
    Add("127.46.0.9");
    Start({}, "[COMMON]\r\nINTERVAL=2000\r\n");
    struct Case {
        long long field;
        int interval;
    };
    for (const Case c : {Case{50, 100}, Case{-3, 100}, Case{100, 100}, Case{2500, 2500}}) {
        EXPECT_EQ(session_->SaveMonitorInterval(c.field), c.interval) << c.field;
        EXPECT_EQ(common::IniProfile(folder_.File("config.ini")).GetInt("COMMON", "INTERVAL", 0), c.interval);
    }
}

TEST_F(StationFlowTest, MonitorPlaysTheAlertSoundThroughTheSessionsPlayer) {
    // A sound of the test's own on ALSA's null output: the monitor's alert reaches the player.
    {
        std::ofstream wav(folder_.File("devDown.wav"), std::ios::binary);
        const unsigned char header[] = {'R', 'I', 'F', 'F', 52, 0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                                        ' ', 16,  0,   0,   0,  1, 0,   1,   0,   0x40, 0x1F, 0,   0,   0x80, 0x3E,
                                        0,   0,   2,   0,   16, 0, 'd', 'a', 't', 'a',  16,   0,   0,   0,    1,
                                        2,   3,   4,   5,   6,  7, 8,   9,   10,  11,   12,   13,  14,  15,   16};
        wav.write(reinterpret_cast<const char*>(header), sizeof header);
    }
    Add("127.46.0.7");
    Start({}, "[COMMON]\r\nSOUNDDEVICE=null\r\n");
    sim::Faults closed;
    closed.api.closed = true;
    ASSERT_TRUE(farm_->SetFaults(*farm_->Find("127.46.0.7"), closed));
    ASSERT_TRUE(session_->alert().loaded());
    ASSERT_TRUE(session_->StartMonitor(std::chrono::milliseconds(100)));
    ASSERT_TRUE(events_.WaitText("ALERT 127.46.0.7"));
    session_->StopMonitor();
    EXPECT_GE(session_->alert().requests(), 1u);
}

TEST_F(StationFlowTest, ClosingTheStationEndsAMonitorConnectToABoardThatSwallowsItsSynsWithinASecond) {
    Add("127.46.0.8");
    Start();
    sim::Faults unreachable;
    unreachable.api.unreachable = true;
    ASSERT_TRUE(farm_->SetFaults(*farm_->Find("127.46.0.8"), unreachable));
    ASSERT_TRUE(session_->StartMonitor(std::chrono::milliseconds(100)));
    ASSERT_TRUE(events_.WaitText(kVisit + "127.46.0.8\r\n"));
    // Well into the connect, which would otherwise last its 21 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    session_->Shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // A visit the stop cut short says nothing of the board.
    EXPECT_EQ(events_.Count("ALERT 127.46.0.8"), 0u);
    EXPECT_EQ(events_.Count("连接超时，请确认设备是否已掉电！\r\n"), 0u);
}

TEST_F(StationFlowTest, AStoppedMonitorCanStartAgainAndStillReportsASilentBoard) {
    Add("127.46.0.10");
    Start();
    sim::Faults unreachable;
    unreachable.api.unreachable = true;
    ASSERT_TRUE(farm_->SetFaults(*farm_->Find("127.46.0.10"), unreachable));
    ASSERT_TRUE(session_->StartMonitor(std::chrono::milliseconds(100)));
    ASSERT_TRUE(events_.WaitText(kVisit + "127.46.0.10\r\n"));
    session_->StopMonitor();
    // The new run is not stopped by the stop of the one before it: its visit reaches the board.
    sim::Faults silent;
    silent.api.silent = true;
    ASSERT_TRUE(farm_->SetFaults(*farm_->Find("127.46.0.10"), silent));
    ASSERT_TRUE(session_->StartMonitor(std::chrono::milliseconds(100)));
    ASSERT_TRUE(events_.WaitText("ALERT 127.46.0.10"));
    session_->StopMonitor();
}

}  // namespace
