// The scan engine over minersim boards on loopback: ranges walked in order, one probe per
// address, stop semantics, the post-scan steps and the auto-scan rules.
#include "farm/core/scan_engine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/log_sink.h"
#include "common/prompter.h"
#include "farm/core/config_store.h"
#include "farm/core/device_table.h"
#include "farm/core/scan_auto.h"
#include "farm/core/status_query.h"
#include "sim/demo_farm.h"
#include "sim/farm.h"
#include "sim/farm_file.h"
#include "support/farm_config.h"

namespace {

using namespace std::chrono_literals;
using farm::ScanRange;
using farm::ScanToggle;

// Keeps every report from the scan engine in arrival order: captions, button states, progress
// percents and counters. Each callback and each getter takes the same mutex, and getters return
// copies, so a test can read the lists while a scan may still be reporting.
class RecordingObserver : public farm::ScanObserver {
public:
    void ScanCaption(const std::string& caption) override {
        std::lock_guard lock(mutex_);
        captions_.push_back(caption);
    }
    void ScanButtonEnabled(bool enabled) override {
        std::lock_guard lock(mutex_);
        enabled_.push_back(enabled);
    }
    void Progress(int percent) override {
        std::lock_guard lock(mutex_);
        progress_.push_back(percent);
    }
    void Counts(const farm::ListCounters& counters) override {
        std::lock_guard lock(mutex_);
        counts_.push_back(counters);
    }
    std::vector<std::string> captions() const {
        std::lock_guard lock(mutex_);
        return captions_;
    }
    std::vector<bool> enabled() const {
        std::lock_guard lock(mutex_);
        return enabled_;
    }
    std::vector<int> progress() const {
        std::lock_guard lock(mutex_);
        return progress_;
    }
    std::vector<farm::ListCounters> counts() const {
        std::lock_guard lock(mutex_);
        return counts_;
    }

private:
    // Mutable so the const getters can lock it too.
    mutable std::mutex mutex_;
    std::vector<std::string> captions_;
    std::vector<bool> enabled_;
    std::vector<int> progress_;
    std::vector<farm::ListCounters> counts_;
};

// Answers yes and OK to every question and keeps each informational message in order, so a test
// can compare the exact texts shown when a scan is refused.
class RecordingPrompter : public common::Prompter {
public:
    void Inform(const std::string& text) override {
        std::lock_guard lock(mutex_);
        messages_.push_back(text);
    }
    bool AskYesNo(const std::string&) override { return true; }
    bool AskOkCancel(const std::string&) override { return true; }
    std::vector<std::string> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
};

// Turns timer calls into strings such as "start 300000" and "stop", so a test compares the whole
// sequence of timer actions as one vector.
class RecordingTimer : public farm::ScanTimer {
public:
    void StartTimer(int intervalMs) override { events.push_back("start " + std::to_string(intervalMs)); }
    void StopTimer() override { events.push_back("stop"); }
    std::vector<std::string> events;
};

// Boards by range: .1 of the first ranges answers slowly, so that a range's end is visible.
constexpr const char* kSlowBoard = "127.47.2.1";
// Answers after 800 ms, long enough for a test to wait for its first request and then act while
// that probe is still under way.
constexpr const char* kSlowStopBoard = "127.47.4.1";

// One simulated farm serves the whole suite, while each test gets a fresh config file, table, log,
// observer and engine.
class ScanEngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Started once for the suite and kept until TearDownTestSuite, so boards and ports stay
        // the same across tests.
        farm_ = new sim::Farm(sim::FarmOptions::Hermetic());
        // delayMs slows this board's API replies; the default 0 makes a board answer at once.
        auto add = [](const std::string& ip, int delayMs = 0) {
            sim::Faults f;
            f.api.delayMs = delayMs;
            farm_->AddBoard(ip, sim::ModelProfile("QV-J3", ip), f);
        };
        add("127.47.1.10");
        add("127.47.1.11");
        add(kSlowBoard, 400);
        add("127.47.2.2");
        add("127.47.3.1");
        add("127.47.3.2");
        add(kSlowStopBoard, 800);
        add("127.47.4.2");
        add("127.47.5.1");
        add("127.47.6.1");
        std::string error;
        ASSERT_TRUE(farm_->Start(error)) << error;
    }

    static void TearDownTestSuite() {
        delete farm_;
        farm_ = nullptr;
    }

    void SetUp() override {
        // The folder name joins the process id and the test name, so each test and each concurrent
        // run of the binary gets its own config.ini.
        dir_ =
            std::filesystem::temp_directory_path() / ("scan_engine_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        config_ = test_support::ConfigForFarm((dir_ / "config.ini").string(), farm_->ports().api, farm_->ports().svc);
        status_ = std::make_unique<farm::StatusCollection>(table_, *config_, log_);
        engine_ = std::make_unique<farm::ScanEngine>(*status_, *config_, log_, prompter_, observer_);
        // Counters left by earlier tests are cleared, so ApiConnections counts only this test's
        // probes.
        for (std::size_t i = 0; i < farm_->size(); ++i) farm_->board(i).ClearReceived();
    }

    void TearDown() override {
        // The engine was built over *status_, so it is destroyed first; destroying it also waits
        // for probes still running, as the destruction test shows.
        engine_.reset();
        status_.reset();
        std::filesystem::remove_all(dir_);
    }

    // The IP column of each row, in list order, from a snapshot of the table.
    std::vector<std::string> RowIps() const {
        std::vector<std::string> ips;
        for (const auto& row : table_.Snapshot().rows) ips.push_back(row[farm::kColIp]);
        return ips;
    }

    // Only lines of the Operation pane, where each range is announced and the final device count
    // is written.
    std::vector<std::string> OperationLines() const {
        std::vector<std::string> lines;
        for (const auto& l : log_.Lines()) {
            if (l.pane == common::LogPane::Operation) lines.push_back(l.text);
        }
        return lines;
    }

    int ApiConnections(const std::string& ip) { return farm_->Find(ip)->received().apiConnections; }

    // Progress must begin at 0, end at 100 and rise at every report, so a repeated or backward
    // value fails.
    void ExpectProgressEndsAt100() const {
        const std::vector<int> p = observer_.progress();
        ASSERT_FALSE(p.empty());
        EXPECT_EQ(p.front(), 0);
        EXPECT_EQ(p.back(), 100);
        for (std::size_t i = 1; i < p.size(); ++i) EXPECT_LT(p[i - 1], p[i]) << "progress only moves forward";
    }

    static sim::Farm* farm_;
    std::filesystem::path dir_;
    std::unique_ptr<farm::ConfigStore> config_;
    farm::DeviceTable table_;
    common::RecordingLogSink log_;
    RecordingPrompter prompter_;
    RecordingObserver observer_;
    std::unique_ptr<farm::StatusCollection> status_;
    std::unique_ptr<farm::ScanEngine> engine_;
};

sim::Farm* ScanEngineTest::farm_ = nullptr;

TEST_F(ScanEngineTest, OneAddressRangeProbesExactlyThatAddress) {
    ASSERT_EQ(engine_->Toggle({{"127.47.1.10-10", "one", true}}), ScanToggle::Started);
    EXPECT_TRUE(engine_->scanning());
    engine_->Wait();
    EXPECT_EQ(engine_->total(), 1);
    EXPECT_EQ(engine_->finished(), 1);
    EXPECT_EQ(RowIps(), std::vector<std::string>{"127.47.1.10"});
    EXPECT_EQ(ApiConnections("127.47.1.11"), 0);
    ExpectProgressEndsAt100();
    // The default language's wording: one line as each range starts and a device count at the end,
    // each ending in CRLF; the English forms appear in the next test.
    EXPECT_EQ(OperationLines(), (std::vector<std::string>{"扫描127.47.1.10-10\r\n", "共扫描到1个设备\r\n"}));
    EXPECT_FALSE(engine_->scanning());
    EXPECT_FALSE(engine_->running());
}

// A range whose last host is below its first is still announced in the log but contributes no
// address, so total counts only the single address of the second range.
TEST_F(ScanEngineTest, InvertedRangeAddsNothingAndProbesNothing) {
    config_->SetLanguage(common::Lang::En);
    ASSERT_EQ(engine_->Toggle({{"127.47.1.200-100", "", true}, {"127.47.1.11-11", "", true}}), ScanToggle::Started);
    engine_->Wait();
    EXPECT_EQ(engine_->total(), 1);
    EXPECT_EQ(RowIps(), std::vector<std::string>{"127.47.1.11"});
    EXPECT_EQ(ApiConnections("127.47.1.10"), 0);
    EXPECT_EQ(OperationLines(), (std::vector<std::string>{"Scan127.47.1.200-100\r\n", "Scan127.47.1.11-11\r\n",
                                                          "1 devices were found\r\n"}));
}

TEST_F(ScanEngineTest, SecondRangeStartsAfterEveryProbeOfTheFirstHasEnded) {
    // Unchecked rows are passed over; dead addresses in both ranges.
    const std::vector<ScanRange> ranges = {
        {"127.47.2.1-4", "A", true}, {"127.47.1.10-11", "skipped", false}, {"127.47.3.1-3", "B", true}};
    // Counting: 4 addresses in the first range plus 3 in the third give total 7; the unchecked
    // middle range adds none, and two boards answer in each checked range.
    ASSERT_EQ(engine_->Toggle(ranges), ScanToggle::Started);
    engine_->Wait();
    // The slow board of the first range still comes before every board of the second.
    const std::vector<std::string> ips = RowIps();
    ASSERT_EQ(ips.size(), 4u);
    // Order inside one range is free, so each half is compared as a set; the 400 ms board sitting
    // in the first half shows the second range waited for it.
    EXPECT_EQ(std::set<std::string>(ips.begin(), ips.begin() + 2), (std::set<std::string>{kSlowBoard, "127.47.2.2"}));
    EXPECT_EQ(std::set<std::string>(ips.begin() + 2, ips.end()), (std::set<std::string>{"127.47.3.1", "127.47.3.2"}));
    EXPECT_EQ(ApiConnections("127.47.1.10"), 0);
    EXPECT_EQ(engine_->total(), 7);
    ExpectProgressEndsAt100();
    const auto rows = table_.Snapshot().rows;
    // The number column is filled 1, 2, 3, 4 following the order of the list.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i][farm::kColNo], std::to_string(i + 1));
}

TEST_F(ScanEngineTest, StopDuringTheFirstOfThreeRangesFinishesItAndStillRunsThePostScanSteps) {
    const std::vector<ScanRange> ranges = {
        {"127.47.4.1-2", "A", true}, {"127.47.5.1-1", "B", true}, {"127.47.6.1-1", "C", true}};
    ASSERT_EQ(engine_->Toggle(ranges), ScanToggle::Started);
    ASSERT_TRUE(farm_->Find(kSlowStopBoard)->WaitForApiRequests(1, 5s));
    // A toggle during a scan asks for a stop: scanning() drops at once although the range's probes
    // keep running.
    EXPECT_EQ(engine_->Toggle(ranges), ScanToggle::Stopping);
    EXPECT_FALSE(engine_->scanning());
    // The range under way has not finished yet: no second scan may start over its list.
    EXPECT_EQ(engine_->Toggle(ranges), ScanToggle::Busy);
    engine_->Wait();

    EXPECT_EQ(RowIps().size(), 2u) << "both boards of the first range are listed";
    EXPECT_EQ(ApiConnections("127.47.5.1"), 0);
    EXPECT_EQ(ApiConnections("127.47.6.1"), 0);
    const std::vector<std::string> lines = OperationLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "扫描127.47.4.1-2\r\n");
    EXPECT_EQ(lines.back(), "共扫描到2个设备\r\n");
    // One counters report means the classification ran once after the stop.
    EXPECT_EQ(observer_.counts().size(), 1u) << "the classification still ran";
    EXPECT_EQ(table_.Cell(0, farm::kColPowerConsumption), "3200 ") << "and the power pass";
    const auto captions = observer_.captions();
    // The caption switches to the stop wording when the scan starts, back to the start wording
    // when the stop is asked and once more when the scan ends; the button is disabled once and
    // enabled once.
    EXPECT_EQ(captions, (std::vector<std::string>{"停止扫描", "开始扫描", "开始扫描"}));
    EXPECT_EQ(observer_.enabled(), (std::vector<bool>{false, true}));
}

// Resetting the engine while the slow probe runs blocks until that probe ends, then the second
// range is never started.
TEST_F(ScanEngineTest, DestroyingTheEngineWaitsForTheProbesButSkipsThePostScanSteps) {
    ASSERT_EQ(engine_->Toggle({{"127.47.4.1-1", "A", true}, {"127.47.5.1-1", "B", true}}), ScanToggle::Started);
    ASSERT_TRUE(farm_->Find(kSlowStopBoard)->WaitForApiRequests(1, 5s));
    engine_.reset();
    EXPECT_EQ(RowIps(), std::vector<std::string>{kSlowStopBoard}) << "the probe under way finished";
    EXPECT_EQ(ApiConnections("127.47.5.1"), 0);
    // No counters and no summary line: the post-scan steps did not run.
    EXPECT_TRUE(observer_.counts().empty());
    EXPECT_EQ(OperationLines(), std::vector<std::string>{"扫描127.47.4.1-1\r\n"});
}

TEST_F(ScanEngineTest, PostScanStepsClassifyReadPowerAndHandOverToTheUpgrade) {
    int upgrades = 0;
    engine_->SetAutoUpgrade([&] { ++upgrades; });
    // The pass with AutoUpdate 0 must leave the hook uncalled and the pass with 1 calls it once,
    // so after each pass upgrades equals autoUpdate.
    for (int autoUpdate : {0, 1}) {
        config_->Set(farm::IntSetting::AutoUpdate, autoUpdate);
        ASSERT_EQ(engine_->Toggle({{"127.47.1.10-11", "", true}}), ScanToggle::Started);
        engine_->Wait();
        EXPECT_EQ(upgrades, autoUpdate);
    }
    const auto rows = table_.Snapshot().rows;
    ASSERT_EQ(rows.size(), 2u) << "a new scan starts from an empty list";
    for (const auto& row : rows) {
        EXPECT_EQ(row[farm::kColAgingStat], "老化中:") << "classified";
        EXPECT_EQ(row[farm::kColErrorCode], "0 ");
        EXPECT_EQ(row[farm::kColPowerConsumption], "3200 ");
    }
    const auto counts = observer_.counts();
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts.back(), (farm::ListCounters{2, 2, 0, 0}));
}

TEST_F(ScanEngineTest, WithoutALocalAddressTheRangesAreProbedAllTheSame) {
    engine_->SetLocalAddress("");
    ASSERT_EQ(engine_->Toggle({{"127.47.1.10-11", "", true}}), ScanToggle::Started);
    engine_->Wait();
    EXPECT_EQ(RowIps().size(), 2u);
    // In the PC's own /24 the MAC comes from the neighbour table only when no reply gave one.
    table_.Clear();
    // A local address in the boards' own /24 enables the neighbour-table lookup; only the leading
    // characters of the MAC are checked, via rfind at position 0.
    engine_->SetLocalAddress("127.47.1.99");
    ASSERT_EQ(engine_->Toggle({{"127.47.1.10-11", "", true}}), ScanToggle::Started);
    engine_->Wait();
    EXPECT_EQ(table_.Cell(0, farm::kColMac).rfind("02007F2F01", 0), 0u);
}

TEST_F(ScanEngineTest, EmptyOrUncheckedListIsRefusedWithAMessage) {
    // An empty list and a list with nothing checked are refused with different results and
    // different messages.
    EXPECT_EQ(engine_->Toggle({}), ScanToggle::NoRanges);
    EXPECT_EQ(engine_->Toggle({{"127.47.1.10-11", "", false}}), ScanToggle::NoneChecked);
    config_->SetLanguage(common::Lang::En);
    EXPECT_EQ(engine_->Toggle({}), ScanToggle::NoRanges);
    EXPECT_EQ(prompter_.messages(),
              (std::vector<std::string>{"请添加扫描网段", "请选择要扫描的网段", "Please add network segment"}));
    // The scan button is re-enabled after each of the three refusals, and no scan is left running.
    EXPECT_EQ(observer_.enabled(), (std::vector<bool>{true, true, true}));
    EXPECT_FALSE(engine_->running());
}

TEST_F(ScanEngineTest, AutoScanStartsOnlyWhenNothingRunsAndNoUpgradeDialogIsOpen) {
    farm::ScanRangeList list(*config_);
    list.Assign({{"127.47.4.1-1", "", true}});
    RecordingTimer timer;
    farm::AutoScan autoScan(*config_, *engine_, list, timer, observer_);

    // With AutoScan 0, Startup refuses and the timer is never started.
    config_->Set(farm::IntSetting::AutoScan, 0);
    EXPECT_FALSE(autoScan.Startup());
    config_->Set(farm::IntSetting::AutoScan, 1);
    config_->Set(farm::IntSetting::AutoScanIntvl, 5);
    EXPECT_TRUE(autoScan.Startup());
    // The interval 5 reaches the timer as 300000 ms, that is 5 × 60 000.
    EXPECT_EQ(timer.events, std::vector<std::string>{"start 300000"});

    autoScan.SetUpgradeDialogOpen(true);
    // An open upgrade dialog blocks the timer's scan even though nothing is running.
    EXPECT_FALSE(autoScan.OnTimer());
    autoScan.SetUpgradeDialogOpen(false);
    ASSERT_TRUE(autoScan.OnTimer());
    EXPECT_FALSE(autoScan.OnTimer()) << "a scan is running";
    engine_->Wait();
    EXPECT_EQ(observer_.enabled().front(), false) << "the timer disables the button first";

    // Switching on runs the button's action at once and restarts the timer; off stops it.
    timer.events.clear();
    // Switching on stops the timer, starts a scan at once and restarts the timer; switching off
    // stops it again.
    autoScan.Switch(true);
    EXPECT_TRUE(engine_->running());
    engine_->Wait();
    autoScan.Switch(false);
    EXPECT_EQ(timer.events, (std::vector<std::string>{"stop", "start 300000", "stop"}));
    // Switching off is written to the profile's COMMON section as well as the in-memory setting;
    // the "?" default would show if the key had never been written.
    EXPECT_EQ(config_->profile().GetString("COMMON", "AUTOSCAN", "?"), "0");
    EXPECT_EQ(config_->Get(farm::IntSetting::AutoScan), 0);
}

}  // namespace

namespace {

// The demo farm, scanned as ./run demo scans it (on ports of its own): every board is listed
// once, and every kind of trouble it is meant to show reaches the list.
TEST(DemoFarmScan, ListsEveryBoardAndShowsEveryKindOfTrouble) {
    std::vector<sim::BoardSpec> specs;
    std::string error;
    ASSERT_TRUE(sim::DemoFarm(specs, error)) << error;
    // The board count is taken before specs is moved into the farm.
    const std::size_t boards = specs.size();
    sim::Farm demo(sim::FarmOptions::Hermetic());
    sim::AddBoards(demo, std::move(specs));
    ASSERT_TRUE(demo.Start(error)) << error;

    const auto dir = std::filesystem::temp_directory_path() / ("demo_scan_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    farm::ConfigStore config((dir / "config.ini").string());
    config.LoadProgramStart();
    config.LoadSettings();
    // Points the scan's API port and service port at the demo farm's own ports, leaving the other
    // defaults loaded above.
    config.Set(farm::IntSetting::ListenPort, demo.ports().api);
    common::NetPorts ports = config.Ports();
    ports.svc = demo.ports().svc;
    config.SetPorts(ports);
    farm::DeviceTable table;
    common::RecordingLogSink log;
    RecordingPrompter prompter;
    RecordingObserver observer;
    farm::StatusCollection status(table, config, log);
    farm::ScanEngine engine(status, config, log, prompter, observer);
    std::vector<ScanRange> ranges;
    for (const std::string& r : sim::DemoRanges()) ranges.push_back({r, "", true});
    ASSERT_EQ(engine.Toggle(ranges), ScanToggle::Started);
    engine.Wait();
    // The folder goes as soon as the scan has ended; the results stay in the table.
    std::filesystem::remove_all(dir);

    const auto rows = table.Snapshot().rows;
    std::set<std::string> ips;
    farm::StatusWord seen = 0;
    std::set<std::string> agingStates;
    int unknownWithAdvice = 0;
    for (const auto& row : rows) {
        ips.insert(row[farm::kColIp]);
        // Unknown-model rows count only when their error column holds something other than the
        // missing-error-file text; every other row ORs its parsed status word into seen, so each
        // status bit is checked once after the loop.
        if (farm::IsUnknownModel(row[farm::kColDevType])) {
            unknownWithAdvice += row[farm::kColErrorCode] != "Error file not found!";
        } else {
            seen |= farm::ParseStatusWord(row[farm::kColErrorCode]);
        }
        agingStates.insert(row[farm::kColAgingStat]);
    }
    // One row per board and no address listed twice.
    EXPECT_EQ(rows.size(), boards);
    EXPECT_EQ(ips.size(), boards);
    for (farm::StatusWord bit :
         {farm::kStatusChains, farm::kStatusChips, farm::kStatusHashrate, farm::kStatusTemp, farm::kStatusErrorRate,
          farm::kStatusRejectRate, farm::kStatusSerial, farm::kStatusVoltage}) {
        EXPECT_NE(seen & bit, 0u) << std::hex << bit;
    }
    EXPECT_GE(unknownWithAdvice, 3);
    // Each of the three aging states must appear in the list.
    for (const char* state : {"老化成功", "老化中:", "老化失败"}) EXPECT_EQ(agingStates.count(state), 1u) << state;
    const auto counts = observer.counts();
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_GT(counts[0].low, 0);
    EXPECT_GT(counts[0].offline, 0);
    // Boards classed normal must outnumber the low and offline ones taken together.
    EXPECT_GT(counts[0].normal, counts[0].low + counts[0].offline);
}

}  // namespace
