/*
 * Drives the real DatagramDispatcher through a PacketQueue into StationDatagramRoutes and
 * FarmDatagramRoutes. Recording hooks and log sinks stand in for the user interface. For each
 * report code the tests check which hook runs, what log lines are written and whether the shared
 * ReportEvent is set. DatagramTargets holds the last target, and optionally its address, that a
 * command went to. The routes compare replies against it to decide which reply ends the current
 * wait and which address to name. A fixed clock makes the time stamps passed to the E2 hooks
 * predictable.
 */
#include "farm/core/datagram_routes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/log_sink.h"
#include "link/datagram_dispatcher.h"
#include "link/datagram_queue.h"
#include "station/core/datagram_routes.h"

namespace {

using namespace std::chrono_literals;
using devlink::Bytes;

// Keeps each appended text in order and ignores the format and the flag.
struct StationLines : common::StationLogSink {
    std::vector<std::string> lines;
    void Append(std::string_view text, common::LineFormat, bool) override { lines.emplace_back(text); }
};

// Records each hook call as a short string, so one vector comparison checks both which hooks ran
// and their order. It also keeps the last record and the last refusal.
struct StationRecorder : station::StationDatagramHooks {
    std::vector<std::string> calls;
    devlink::DevRecord record;
    int refused = 0;
    std::string refusedTarget;
    void OnDeviceRecord(const devlink::DevRecord& r, std::size_t) override {
        calls.push_back("record");
        record = r;
    }
    void OnSettingRefused(int32_t result, const std::string& target) override {
        calls.push_back("refused");
        refused = result;
        refusedTarget = target;
    }
    void OnLedTestReport() override { calls.push_back("led"); }
    void OnUartTestReport(uint32_t mask) override { calls.push_back("uart " + std::to_string(mask)); }
    void OnExecuteReport(const devlink::DevReport&) override { calls.push_back("exec"); }
    void OnUpgradeResult(bool ok) override { calls.push_back(ok ? "upgrade ok" : "upgrade failed"); }
    void OnSetPoolsResult(bool ok) override { calls.push_back(ok ? "pools ok" : "pools failed"); }
    void OnReadE2Report(const devlink::DevReport&, const std::string& time) override {
        calls.push_back("read " + time);
    }
    void OnWriteE2Report(const devlink::DevReport&, const std::string& time) override {
        calls.push_back("write " + time);
    }
    void OnMiniTestReport(const devlink::MiniTestResult& r) override {
        calls.push_back("mini " + std::to_string(r.flags));
    }
    void OnRkTestReport(const devlink::MiniTestResult& r) override { calls.push_back("rk " + std::to_string(r.flags)); }
    void OnBoardTestReport(const devlink::BoardTestResult& r) override {
        calls.push_back("board " + std::to_string(r.chipCount));
    }
};

// tm_year counts years from 1900 and tm_mon counts from 0. These fields give the time stamp that
// the E2 cases expect in their hook strings.
std::tm At2024() {
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    return t;
}

// Drives the real dispatcher one datagram at a time through a queue of the program's size.
struct StationBench {
    // Members are built in declaration order, so everything that routes and dispatcher take by
    // reference already exists when they are constructed.
    devlink::PacketQueue queue{256, 10240};
    std::atomic<bool> run{true};
    devlink::DatagramTargets targets;
    devlink::ReportEvent event;
    StationLines log;
    StationRecorder hooks;
    station::StationDatagramRoutes routes{hooks, targets, event, log};
    common::FixedClock clock{At2024()};
    devlink::DatagramDispatcher dispatcher{queue, run, targets, routes, clock};

    // Dispatching with a zero wait right after the Put means the datagram is fully handled before
    // the test looks. Either step failing stops the test.
    void Deliver(const Bytes& datagram) {
        ASSERT_TRUE(queue.Put(datagram));
        ASSERT_TRUE(dispatcher.DispatchOne(0ms));
    }
};

// Each case gets a fresh bench, so no hook call or signal carries over. Pools, E2, mini, rk, board
// and name reports set the event. LED, UART, execute, restart and reboot reports do not. The last
// case's code reaches no hook and sets nothing.
TEST(StationRoutes, EveryReportCodeReachesItsHookAndSignalsAsItShould) {
    struct Case {
        Bytes report;
        std::string call;  // empty: no hook
        bool signals;
    };
    // The hook strings print flags 0xFD as 253 and the board chip count 126.
    devlink::MiniTestResult mini{1, 0xFD, 72, 0};
    devlink::BoardTestResult board{1, 0x1387, 126, 0, 40.0f, 1};
    const Case cases[] = {
        {devlink::BuildReport("M", devlink::CMD_LedTest, 0), "led", false},
        {devlink::BuildReport("M", devlink::CMD_UARTTest, 7), "uart 7", false},
        {devlink::BuildTextReport("M", devlink::CMD_EXECUTE, 0, "ok"), "exec", false},
        {devlink::BuildReport("M", devlink::CMD_RestartMiner, 1), "", false},
        {devlink::BuildReport("M", devlink::CMD_Reboot, 1), "", false},
        {devlink::BuildReport("M", devlink::CMD_SetPools, 1), "pools ok", true},
        {devlink::BuildReport("M", devlink::CMD_SetPools, 0), "pools failed", true},
        {devlink::BuildReadE2Report("M", 0, devlink::E2Block{}), "read 2024-03-05 07:08:09", true},
        {devlink::BuildReport("M", devlink::CMD_WriteE2, 0), "write 2024-03-05 07:08:09", true},
        {devlink::BuildMiniTestReport("M", devlink::CMD_MiniTest, mini), "mini 253", true},
        {devlink::BuildMiniTestReport("M", devlink::CMD_RkTest, mini), "rk 253", true},
        {devlink::BuildBoardTestReport("M", board), "board 126", true},
        {devlink::BuildTextReport("M", devlink::CMD_SetName, 1, "n"), "", true},
        {devlink::BuildTextReport("M", devlink::CMD_ReadName, 1, "n"), "", true},
        {devlink::BuildReport("M", 13, 1), "", false},
    };
    for (const auto& c : cases) {
        StationBench bench;
        bench.Deliver(c.report);
        std::vector<std::string> expected;
        if (!c.call.empty()) expected.push_back(c.call);
        // Byte 46 of a report holds its command code and is printed to identify the failing case.
        EXPECT_EQ(bench.hooks.calls, expected) << "code " << c.report[46];
        EXPECT_EQ(bench.event.IsSet(), c.signals) << "code " << c.report[46];
    }
}

// Checks the log text each route writes. An execute report gives two lines: the finish notice
// naming the target, then the result code in brackets followed by the output.
TEST(StationRoutes, LinesOfThisLayer) {
    struct Case {
        Bytes report;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {devlink::BuildTextReport("0011223344AA", devlink::CMD_EXECUTE, 127, "sh: x: not found"),
         {"设备0011223344AA系统命令运行结束\r\n", "运行结果[127]:\r\nsh: x: not found\r\n"}},
        {devlink::BuildReport("M", devlink::CMD_SetPools, 1), {"矿池配置成功\r\n"}},
        {devlink::BuildReport("M", devlink::CMD_SetPools, 0), {"矿池配置失败\r\n"}},
        {devlink::BuildTextReport("M", devlink::CMD_SetName, 1, "k"), {"设置名字成功\r\n"}},
        {devlink::BuildTextReport("M", devlink::CMD_SetName, 0, ""), {"设置名字失败\r\n"}},
        {devlink::BuildTextReport("M", devlink::CMD_ReadName, 1, "rackx00012"), {"读取名字成功 rackx00012\r\n"}},
        {devlink::BuildTextReport("M", devlink::CMD_ReadName, 0, ""), {"读取名字失败\r\n"}},
    };
    for (const auto& c : cases) {
        StationBench bench;
        bench.Deliver(c.report);
        EXPECT_EQ(bench.log.lines, c.lines);
    }
}

TEST(StationRoutes, UpgradeResultWakesOnlyTheSingleTargetWait) {
    StationBench bench;
    bench.targets.SetLastTargetAndAddress("0011223344AA", "10.0.0.7");

    // Reports from targets other than the stored MAC are logged and passed to the hook, but they
    // must not set the event.
    bench.Deliver(devlink::BuildReport("10.0.0.9", devlink::CMD_Upgrade, 1));  // another board, after a broadcast
    bench.Deliver(devlink::BuildReport("10.0.0.8", devlink::CMD_Upgrade, 0));
    EXPECT_FALSE(bench.event.IsSet());
    bench.Deliver(devlink::BuildReport("0011223344AA", devlink::CMD_Upgrade, 1));
    EXPECT_TRUE(bench.event.IsSet());
    // For the matching report, the log names the stored address rather than the MAC.
    EXPECT_EQ(bench.log.lines,
              (std::vector<std::string>{"升级10.0.0.9成功\r\n", "升级10.0.0.8失败\r\n", "升级10.0.0.7成功\r\n"}));
    EXPECT_EQ(bench.hooks.calls, (std::vector<std::string>{"upgrade ok", "upgrade failed", "upgrade ok"}));
}

// setResult 0 delivers the record whatever the MAC is. A positive result is reported as a refusal
// only when the MAC is the last target. A negative result shows nothing.
TEST(StationRoutes, AddressSettingRepliesByResult) {
    struct Case {
        int32_t setResult;
        std::string mac;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {0, "0011223344AA", {"record"}},  {0, "OTHER", {"record"}},
        {2, "0011223344AA", {"refused"}}, {2, "OTHER", {}},  // a refusal for another board's request shows nothing
        {-1, "0011223344AA", {}},
    };
    for (const auto& c : cases) {
        StationBench bench;
        bench.targets.SetLastTarget("0011223344AA");
        devlink::DevRecord reply;
        reply.mac = c.mac;
        reply.ip = "10.0.0.5";
        reply.setResult = c.setResult;
        bench.Deliver(devlink::BuildDevRecord(devlink::PKT_DevSettingReply, reply));
        EXPECT_EQ(bench.hooks.calls, c.calls) << c.setResult << " " << c.mac;
        // A refusal carries the stored last target, not the reply's MAC.
        if (c.setResult > 0 && !c.calls.empty()) {
            EXPECT_EQ(bench.hooks.refused, c.setResult);
            EXPECT_EQ(bench.hooks.refusedTarget, "0011223344AA");
        }
    }
}

// A full record sets runSeconds to 99. The next record is only 200 bytes, which ends before the
// run time, so its 0 shows that the dispatcher's record starts fresh for each datagram.
TEST(Dispatcher, WorkAreaIsClearedBetweenDatagrams) {
    StationBench bench;
    devlink::DevRecord full;
    full.mac = "AA";
    full.hostName = "a-long-host-name";
    full.runSeconds = 99;
    bench.Deliver(devlink::BuildDevRecord(devlink::PKT_SearchReply, full));
    EXPECT_EQ(bench.hooks.record.runSeconds, 99);
    devlink::DevRecord shorter;
    shorter.mac = "BB";
    bench.Deliver(devlink::BuildDevRecord(devlink::PKT_SearchReply, shorter, 200));
    EXPECT_EQ(bench.hooks.record.mac, "BB");
    EXPECT_EQ(bench.hooks.record.hostName, "");
    EXPECT_EQ(bench.hooks.record.runSeconds, 0);
}

// NamingDialogOpen decides whether announcements are passed on. During OnAnnouncement the recorder
// samples namingBusy, which is why it needs the routes pointer.
struct FarmRecorder : farm::FarmDatagramHooks {
    bool dialogOpen = false;
    farm::FarmDatagramRoutes* routes = nullptr;
    std::vector<std::string> calls;
    bool busyDuringAnnouncement = false;
    bool NamingDialogOpen() const override { return dialogOpen; }
    void OnAnnouncement(const devlink::DevRecord& r, std::size_t) override {
        calls.push_back("announce " + r.mark);
        busyDuringAnnouncement = routes->namingBusy();
    }
    void OnUpgradeResult(const std::string& device, bool ok) override {
        calls.push_back("upgrade " + device + (ok ? " ok" : " failed"));
    }
    void OnSetNameResult(const devlink::DevReport& r) override { calls.push_back("setname " + r.text); }
    void OnDeviceName(const std::string& mac, const std::string& name) override {
        calls.push_back("name " + mac + " " + name);
    }
};

struct FarmBench {
    // 1000 buffers of 256 bytes.
    devlink::PacketQueue queue{1000, 256};
    std::atomic<bool> run{true};
    devlink::DatagramTargets targets;
    devlink::ReportEvent event;
    common::RecordingLogSink log;
    FarmRecorder hooks;
    farm::FarmDatagramRoutes routes{hooks, targets, event, log};
    common::FixedClock clock{At2024()};
    devlink::DatagramDispatcher dispatcher{queue, run, targets, routes, clock};
    // The pointer is set here because routes is declared after hooks and cannot be handed to it
    // while the members are built.
    FarmBench() { hooks.routes = &routes; }

    void Deliver(const Bytes& datagram) {
        ASSERT_TRUE(queue.Put(datagram));
        ASSERT_TRUE(dispatcher.DispatchOne(0ms));
    }
};

// A search reply reaches OnAnnouncement only while the dialog is open. A setting reply is not
// passed on. namingBusy is true inside the hook and false once the dispatch returns.
TEST(FarmRoutes, AnnouncementsGoToAnOpenNamingDialog) {
    FarmBench bench;
    devlink::DevRecord announce;
    announce.mac = "0011223344AA";
    announce.mark = "f";
    bench.Deliver(devlink::BuildDevRecord(devlink::PKT_SearchReply, announce));
    EXPECT_TRUE(bench.hooks.calls.empty()) << "dialog closed";
    bench.hooks.dialogOpen = true;
    bench.Deliver(devlink::BuildDevRecord(devlink::PKT_SearchReply, announce));
    bench.Deliver(devlink::BuildDevRecord(devlink::PKT_DevSettingReply, announce));  // Rigvane ignores type 3
    EXPECT_EQ(bench.hooks.calls, (std::vector<std::string>{"announce f"}));
    EXPECT_TRUE(bench.hooks.busyDuringAnnouncement);
    EXPECT_FALSE(bench.routes.namingBusy());
}

// Farm routes act only on upgrade, pools and name reports. An upgrade from another target is
// passed on under its own target text. The matching MAC is passed on under its stored address and
// sets the event.
TEST(FarmRoutes, ActsOnUpgradePoolsNamesOnly) {
    FarmBench bench;
    bench.targets.SetLastTargetAndAddress("0011223344AA", "10.0.0.7");
    bench.Deliver(devlink::BuildReport("10.0.0.9", devlink::CMD_Upgrade, 1));
    EXPECT_FALSE(bench.event.IsSet());
    bench.Deliver(devlink::BuildReport("0011223344AA", devlink::CMD_Upgrade, 0));
    // Wait(0ms) consumes the auto-reset signal, so each following check starts from a cleared
    // event.
    EXPECT_TRUE(bench.event.Wait(0ms));
    bench.Deliver(devlink::BuildReport("0011223344AA", devlink::CMD_SetPools, 1));
    EXPECT_TRUE(bench.event.Wait(0ms));
    bench.Deliver(devlink::BuildTextReport("0011223344AA", devlink::CMD_SetName, 1, "kx00001"));
    EXPECT_TRUE(bench.event.Wait(0ms));
    // A read-name reply calls OnDeviceName with the MAC exactly as it arrived, lowercase here.
    // Result 1 with empty text produces neither a call nor a line, and result 0 logs the failure.
    bench.Deliver(devlink::BuildTextReport("0011223344aa", devlink::CMD_ReadName, 1, "kx00001"));
    bench.Deliver(devlink::BuildTextReport("0011223344AA", devlink::CMD_ReadName, 1, ""));
    bench.Deliver(devlink::BuildTextReport("0011223344AA", devlink::CMD_ReadName, 0, ""));
    bench.Deliver(devlink::BuildTextReport("0011223344AA", devlink::CMD_EXECUTE, 0, "x"));
    bench.Deliver(devlink::BuildMiniTestReport("0011223344AA", devlink::CMD_MiniTest, {}));
    // None of the last five reports set the event.
    EXPECT_FALSE(bench.event.IsSet());
    EXPECT_EQ(bench.hooks.calls, (std::vector<std::string>{"upgrade 10.0.0.9 ok", "upgrade 10.0.0.7 failed",
                                                           "setname kx00001", "name 0011223344aa kx00001"}));
    EXPECT_EQ(bench.log.Joined(common::LogPane::Operation), "矿池配置成功\r\n读取名字失败\r\n");
}

}  // namespace
