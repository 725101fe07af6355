// Upgrade campaigns against minersim boards: the manual campaign's start, stop and counts,
// the automatic pass after a scan, and upgrade results that arrive by datagram.
#include "farm/core/upgrade_campaign.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/ini_profile.h"
#include "common/log_sink.h"
#include "common/prompter.h"
#include "farm/core/config_store.h"
#include "farm/core/device_row.h"
#include "farm/core/device_table.h"
#include "farm/core/scan_engine.h"
#include "farm/core/status_query.h"
#include "firmware_harness.h"
#include "link/package_transfer.h"
#include "ops_harness.h"
#include "sim/farm.h"

namespace {

using namespace std::chrono_literals;
using common::LogPane;
using farm::UpgradeCampaign;
using firmware_test::HasLine;
using Press = farm::UpgradeCampaign::PressResult;
using Captions = std::vector<std::pair<std::string, std::string>>;

// Records each device label under a mutex, so the test can read labels while the campaign is still
// reporting them.
class Labels : public farm::UpgradeObserver {
public:
    // The hook runs after the lock is released. A hook that calls labels(), as the stop test's
    // does, would otherwise deadlock on the non-recursive mutex.
    void OnDeviceLabel(const std::string& text) override {
        {
            std::lock_guard lock(mutex_);
            labels_.push_back(text);
        }
        if (onLabel) onLabel();
    }
    // Returns a copy, so the caller holds no lock while checking it.
    std::vector<std::string> labels() const {
        std::lock_guard lock(mutex_);
        return labels_;
    }
    // An optional hook run after each label. Tests use it to hold the campaign at its first
    // device, or to press Stop there.
    std::function<void()> onLabel;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> labels_;
};

// The size of the versions array and the IP loop. Board i gets 127.44.0.(i+1).
constexpr int kBoards = 5;

class UpgradeCampaignTest : public ::testing::Test {
protected:
    // One farm serves the whole suite. Against the default package V2.1.3, board 0 (2.1.2) is
    // older, board 1 (2.1.3) is equal, board 2 (2.2.0) is newer, and boards 3 and 4 are at 1.0.2.
    static void SetUpTestSuite() {
        farm_ = new sim::Farm(sim::FarmOptions::Hermetic());
        const char* versions[kBoards] = {"2.1.2", "2.1.3", "2.2.0", "1.0.2", "1.0.2"};
        for (int i = 0; i < kBoards; ++i) {
            const std::string ip = "127.44.0." + std::to_string(i + 1);
            sim::BoardProfile p = sim::ModelProfile("QV-J3", ip);
            p.version = versions[i];
            farm_->AddBoard(ip, p);
        }
        std::string error;
        ASSERT_TRUE(farm_->Start(error)) << error;
    }
    static void TearDownTestSuite() {
        delete farm_;
        farm_ = nullptr;
    }

    // The farm is shared, so each test starts by clearing what the boards received and turning
    // their faults off. Config, table, log, prompter and campaign are built fresh.
    void SetUp() override {
        for (std::size_t i = 0; i < farm_->size(); ++i) {
            farm_->board(i).ClearReceived();
            ASSERT_TRUE(farm_->SetFaults(farm_->board(i), sim::Faults{}));
        }
        config_ = std::make_unique<farm::ConfigStore>(folder_.File("config.ini"));
        config_->LoadProgramStart();
        config_->LoadSettings();
        config_->Set(farm::IntSetting::Timeout, 1000);
        config_->Set(farm::IntSetting::ListenPort, farm_->ports().api);
        // Only svc and transfer are replaced by the farm's ports. The others keep what config.ini
        // loaded.
        common::NetPorts ports = config_->Ports();
        ports.svc = farm_->ports().svc;
        ports.transfer = farm_->ports().transfer;
        config_->SetPorts(ports);
        // The stored result wait. The zero-timeout test later overwrites this key straight in the
        // ini.
        ASSERT_TRUE(config_->WriteUpdateTimeout(20));
        // Built after SetPorts, so the Ports() passed here already names the farm's services.
        campaign_ = std::make_unique<UpgradeCampaign>(
            farm::UpgradeEnv{table_, *config_, log_, prompts_, config_->Ports(), devlink::ProgramVersion{}, {}});
        campaign_->SetObserver(&labels_);
        // The package goes through CheckedPackageFileName, unlike the wrongly named ones the
        // refusal tests build by hand.
        package_ = PackageNamed("V2.1.3", 100000);
    }
    void TearDown() override { campaign_.reset(); }

    // A size of 0 gives the empty package that the empty-package tests expect to be reported.
    std::string PackageNamed(const std::string& stem, uint64_t size) {
        return firmware_test::MakePackage(folder_.File(devlink::CheckedPackageFileName(stem + ".tar.gz")), size);
    }
    // Rows for boards 1..n with their versions; MACs only where asked.
    void ListBoards(int n, const std::vector<bool>& withMac = {}) {
        // Rows are numbered from 1, with IP and version taken from board i. For example,
        // ListBoards(4, {true, false, true, true}) leaves row 2 alone without a MAC.
        for (int i = 0; i < n; ++i) {
            farm::DeviceRow row;
            row[farm::kColNo] = std::to_string(i + 1);
            row[farm::kColIp] = farm_->board(static_cast<std::size_t>(i)).ip();
            row[farm::kColVersion] = farm_->board(static_cast<std::size_t>(i)).profile().version;
            // A withMac shorter than n leaves the remaining rows without a MAC.
            if (i < static_cast<int>(withMac.size()) && withMac[static_cast<std::size_t>(i)]) {
                row[farm::kColMac] = "02007f2c000" + std::to_string(i + 1);
            }
            table_.AppendRow(row);
        }
    }
    // Pushes counts package transfers a board took. Announcements counts its command-service
    // packets, where 0 means the board was never told to upgrade.
    std::size_t Pushes(int board) { return farm_->board(static_cast<std::size_t>(board)).received().pushes.size(); }
    std::size_t Announcements(int board) {
        return farm_->board(static_cast<std::size_t>(board)).received().svcPackets.size();
    }

    static sim::Farm* farm_;
    firmware_test::TempFolder folder_;
    std::unique_ptr<farm::ConfigStore> config_;
    farm::DeviceTable table_;
    common::RecordingLogSink log_;
    ops_test::RecordingPrompter prompts_;
    Labels labels_;
    std::unique_ptr<UpgradeCampaign> campaign_;
    std::string package_;
};

sim::Farm* UpgradeCampaignTest::farm_ = nullptr;

// Board 1 refuses while boards 0, 1 and 2 are selected: two successes and one failure.
TEST_F(UpgradeCampaignTest, ThreeSelectedWithTheSecondRefusingCountTwoAndOne) {
    sim::Faults refuse;
    refuse.refuseUpgrade = true;
    ASSERT_TRUE(farm_->SetFaults(farm_->board(1), refuse));
    ListBoards(4, {true, false, true, true});
    EXPECT_EQ(campaign_->TargetsLabel({0, 1, 2}), "将要升级3个设备");
    // The campaign holds at its first device until the dialog has tried to close.
    std::promise<void> closeTried;
    // Shared so the lambda stays copyable for std::function. The 10s bound keeps the campaign from
    // hanging if the promise were never set.
    std::shared_future<void> tried = closeTried.get_future().share();
    labels_.onLabel = [tried] { tried.wait_for(10s); };
    ASSERT_EQ(campaign_->Press(package_, {0, 1, 2}), Press::Started);
    EXPECT_FALSE(campaign_->finished());
    // Closing while running is refused with an info box, checked below.
    EXPECT_FALSE(campaign_->RequestClose());
    prompts_.SetAnswerFor([](const std::string&) { return false; });  // the operator goes on
    // A second press while running asks whether to stop. A "no" leaves the campaign going.
    EXPECT_EQ(campaign_->Press(package_, {0, 1, 2}), Press::StopDeclined);
    // Releases the campaign held at its first label.
    closeTried.set_value();
    campaign_->Wait();
    EXPECT_TRUE(campaign_->finished());
    EXPECT_FALSE(campaign_->running());
    EXPECT_EQ(campaign_->successes(), 2);
    EXPECT_EQ(campaign_->failures(), 1);
    EXPECT_EQ(firmware_test::PaneLines(log_, LogPane::Operation).back(), "升级成功2台，升级失败1台\r\n");
    EXPECT_EQ(Pushes(0), 1u);
    EXPECT_EQ(Pushes(2), 1u);
    // The refusing board never opened a transfer connection.
    EXPECT_EQ(farm_->board(1).received().transferConnections, 0);
    EXPECT_EQ(Announcements(3), 0u) << "a device that was not selected";
    // Label 1024 only for the devices with a MAC; the running number counts every device.
    EXPECT_EQ(labels_.labels(),
              (std::vector<std::string>{"将会对设备127.44.0.1(1)进行升级\r\n", "将会对设备127.44.0.3(3)进行升级\r\n"}));
    // Device 2 has no MAC, so it gets no label, but it is still announced in the operation pane.
    EXPECT_TRUE(HasLine(log_, LogPane::Operation, "将会对设备127.44.0.2(2)进行升级\r\n"));
    EXPECT_EQ(prompts_.Told(), (std::vector<std::string>{"退出更新处理尚未结束，请稍等"}));
    EXPECT_EQ(prompts_.Asked(), (std::vector<std::string>{"停止当前升级流程？"}));
    EXPECT_EQ(prompts_.Captions(),
              (Captions{{"Info", "退出更新处理尚未结束，请稍等"}, {"Question", "停止当前升级流程？"}}));
    // Once the campaign has finished, closing is allowed.
    EXPECT_TRUE(campaign_->RequestClose());
}

TEST_F(UpgradeCampaignTest, StopDuringTheFirstOfFiveFinishesOnlyTheFirst) {
    config_->SetLanguage(common::Lang::En);
    // An empty selection means every listed device: the campaign first asks to confirm all, and
    // the prompter's default answer lets it start.
    ListBoards(kBoards, {true, true, true, true, true});
    // Stop is pressed while the first device is being upgraded.
    labels_.onLabel = [&] {
        // Stop is pressed from within the first label, so the campaign must take a press while it
        // is reporting.
        if (labels_.labels().size() == 1) {
            EXPECT_EQ(campaign_->Press(package_, {}), Press::Stopping);
        }
    };
    ASSERT_EQ(campaign_->Press(package_, {}), Press::Started);
    campaign_->Wait();
    EXPECT_EQ(prompts_.Asked(),
              (std::vector<std::string>{"Confirm that all devices need to be upgraded？", "Stop updating now？"}));
    EXPECT_EQ(prompts_.Captions(), (Captions{{"Question", "Confirm that all devices need to be upgraded？"},
                                             {"Question", "Stop updating now？"}}));
    EXPECT_EQ(Pushes(0), 1u);
    for (int i = 1; i < kBoards; ++i) EXPECT_EQ(Announcements(i), 0u) << i;
    EXPECT_EQ(firmware_test::PaneLines(log_, LogPane::Operation).back(), "1 Devices Success and 0 Failure!\r\n");
}

// Declining the "all devices" question returns before any work. The campaign counts as finished at
// once and logs nothing.
TEST_F(UpgradeCampaignTest, NoSelectionAndNoMeansNothingHappens) {
    ListBoards(2);
    prompts_.SetAnswerFor([](const std::string&) { return false; });
    EXPECT_EQ(campaign_->Press(package_, {}), Press::Declined);
    EXPECT_TRUE(campaign_->finished());
    EXPECT_EQ(Announcements(0), 0u);
    EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(UpgradeCampaignTest, WronglyNamedPackageIsRefusedBeforeAnyDevice) {
    ListBoards(1);
    // The extra suffix makes the name fail the package-name check, so nothing is sent and the
    // refusal text is shown in Chinese, the default language.
    const std::string wrong = firmware_test::MakePackage(folder_.File("V2.1.3-0123456789a1.tar.gz"), 1000);
    EXPECT_EQ(campaign_->Press(wrong, {0}), Press::NameRefused);
    EXPECT_EQ(prompts_.Told(), (std::vector<std::string>{devlink::kPackageNameRefused.cn}));
    EXPECT_EQ(prompts_.Captions(), (Captions{{"Info", devlink::kPackageNameRefused.cn}}));
    EXPECT_EQ(Announcements(0), 0u);
}

TEST_F(UpgradeCampaignTest, EmptyPackageEndsTheCampaignWithItsMessage) {
    ListBoards(1);
    const std::string empty = PackageNamed("V9", 0);
    // Press still returns Started: the empty package is found while the campaign runs. It ends
    // with a 0-success, 0-failure summary.
    ASSERT_EQ(campaign_->Press(empty, {0}), Press::Started);
    campaign_->Wait();
    EXPECT_EQ(prompts_.Told(), (std::vector<std::string>{"请检查升级包是否为空"}));
    EXPECT_EQ(Announcements(0), 0u);
    EXPECT_EQ(firmware_test::PaneLines(log_, LogPane::Operation).back(), "升级成功0台，升级失败0台\r\n");
}

// The package's boxes keep their own captions in each language, by hand and after a scan.
TEST_F(UpgradeCampaignTest, PackageProblemsShowTheirCaptionsInBothLanguages) {
    ListBoards(1);
    const std::string empty = PackageNamed("V9", 0);
    const std::string missing = folder_.File(devlink::CheckedPackageFileName("V8.tar.gz"));
    // Only a regular file is a package: a FIFO would hold the campaign on its open for ever.
    const std::string fifo = folder_.File(devlink::CheckedPackageFileName("V7.tar.gz"));
    // The FIFO has a package's name and is expected to be reported like a missing file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        common::Lang lang;
        std::string path;
        std::pair<std::string, std::string> box;
    };
    // Each case gives the language, the package path, and the caption and text expected in both
    // boxes. The missing-file caption stays "提示信息" in English too, while the empty-package caption
    // changes with the language.
    const Case cases[] = {
        {common::Lang::Cn, missing, {"提示信息", "请检查升级包是否存在或可读"}},
        {common::Lang::En,
         missing,
         {"提示信息", "Please check if there's a update package which really exists or be readable"}},
        {common::Lang::Cn, empty, {"提示信息", "请检查升级包是否为空"}},
        {common::Lang::En, empty, {"Information", "Please check if there is a non-empty update package"}},
        {common::Lang::Cn, fifo, {"提示信息", "请检查升级包是否存在或可读"}},
    };
    std::size_t boxes = 0;
    // Each case adds exactly two boxes, one from the manual press and one from the automatic pass
    // reading the stored update file. The running total checks the last two.
    for (const Case& c : cases) {
        config_->SetLanguage(c.lang);
        ASSERT_EQ(campaign_->Press(c.path, {0}), Press::Started) << c.path;
        campaign_->Wait();
        ASSERT_TRUE(config_->WriteUpdateFile(c.path));
        EXPECT_FALSE(campaign_->RunAutomatic().ran);
        boxes += 2;
        ASSERT_EQ(prompts_.Captions().size(), boxes);
        EXPECT_EQ(prompts_.Captions()[boxes - 2], c.box) << "by hand: " << c.path;
        EXPECT_EQ(prompts_.Captions()[boxes - 1], c.box) << "after a scan: " << c.path;
    }
    EXPECT_EQ(Announcements(0), 0u);
}

// Of boards 0 to 2, only board 0 (2.1.2) is older than V2.1.3. That gives total 3, not needed 2,
// and 1 success.
TEST_F(UpgradeCampaignTest, AutomaticPassUpgradesOnlyOlderDevicesThenWarnsAboutThem) {
    ListBoards(3);
    ASSERT_TRUE(config_->WriteUpdateFile(package_));
    const farm::AutoUpgradeSummary first = campaign_->RunAutomatic();
    EXPECT_TRUE(first.ran);
    EXPECT_EQ(first.total, 3);
    EXPECT_EQ(first.notNeeded, 2);
    EXPECT_EQ(first.successes, 1);
    EXPECT_EQ(first.failures, 0);
    EXPECT_EQ(firmware_test::PaneLines(log_, LogPane::Operation).back(),
              "总数:3 不需要升级数2 升级成功1台 升级失败0台\r\n");
    EXPECT_EQ(Pushes(0), 1u);
    EXPECT_EQ(Announcements(1), 0u);
    EXPECT_EQ(Announcements(2), 0u);
    EXPECT_EQ(campaign_->upgradedList(), std::vector<std::string>{"127.44.0.1"});
    // The upgraded device is rebooted (through the command service, which closes unanswered).
    ASSERT_TRUE(farm_->board(0).WaitForSvcPackets(2, 5s));
    devlink::req_pkt reboot;
    ASSERT_TRUE(devlink::req_pkt::unserialize(farm_->board(0).received().svcPackets.at(1), reboot));
    EXPECT_EQ(reboot.code, devlink::SVC_REBOOT);

    // The next pass: the device still reports 2.1.2 and is not pushed again.
    log_.Clear();
    // The table still says 2.1.2 for board 0, but it is in upgradedList. So it counts as not
    // needed, making 3, and gets a highlighted power warning instead of a second push.
    const farm::AutoUpgradeSummary second = campaign_->RunAutomatic();
    EXPECT_EQ(second.notNeeded, 3);
    EXPECT_EQ(second.successes, 0);
    bool highlight = false;
    EXPECT_TRUE(HasLine(log_, LogPane::Operation, "127.44.0.1已经升级过，请检查该设备电源\r\n", &highlight));
    EXPECT_TRUE(highlight);
    EXPECT_EQ(Pushes(0), 1u);
    EXPECT_EQ(campaign_->upgradedList(), std::vector<std::string>{"127.44.0.1"}) << "kept when nothing was upgraded";
}

// Long or odd version texts, on the board's side and the package's: the automatic pass pushes
// only where the board is older, and never where either version cannot be read.
TEST_F(UpgradeCampaignTest, AutomaticPassComparesVersionsOfAnyLengthAndLeavesUnreadableOnesAlone) {
    // Builds 40-part versions. The loop adds 37 parts to the 3 of "2.1.3": fortyNewer ends 36 ".0"
    // parts with ".1", and fortyOlder is 2.1.2 followed by 37 ".99" parts.
    const std::string ten = "1.2.3.4.5.6.7.8.9.10";
    std::string fortyNewer = "2.1.3";
    std::string fortyOlder = "2.1.2";
    for (int i = 3; i < 40; ++i) {
        fortyNewer += i == 39 ? ".1" : ".0";
        fortyOlder += ".99";
    }
    struct Case {
        std::string package;
        std::string device;
        bool pushed;
        const char* line;  // the operation pane's line for an unreadable version, if any
    } cases[] = {
        {ten, "1.2.3.4.5.6.7.8.9.9", true, nullptr},
        {ten, ten + ".1", false, nullptr},  // eleven parts: newer
        {ten, "1.2.3.4.5.6.7.8.9.10.0.0.0.0.0.0.0.0.0.0.0", false, nullptr},
        {"2.1.3", fortyNewer, false, nullptr},
        {"2.1.3", fortyOlder, true, nullptr},
        {"2.1.3", "2.1.1234567890123456789", false, nullptr},  // nineteen digits
        {"2.1.99999999999999999999", "2.1.99999999999999999998", true, nullptr},
        {"2.1.3", "abc", false, "设备127.44.0.4的版本[abc]无法识别，不自动升级\r\n"},
        {"2.1.3", "", false, "设备127.44.0.4的版本[]无法识别，不自动升级\r\n"},
        {"2.1.3", "2.x.9", false, "设备127.44.0.4的版本[2.x.9]无法识别，不自动升级\r\n"},
        {"firmware", "1.0.2", false, "升级包firmware.tar.gz的版本无法识别，不自动升级\r\n"},
    };
    // Cases include trailing ".0" parts, which are not pushed, and twenty-digit parts beyond what
    // a 64-bit integer holds, which still compare. An unreadable board version is named in a
    // highlighted line, and an unreadable package version names its file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.package + " over " + c.device);
        // Only board 3 is used, so its received data, the log and the table start empty in each
        // case.
        farm_->board(3).ClearReceived();
        log_.Clear();
        table_.Clear();
        // A campaign of its own: a board upgraded once would be skipped as already upgraded.
        campaign_ = std::make_unique<UpgradeCampaign>(
            farm::UpgradeEnv{table_, *config_, log_, prompts_, config_->Ports(), devlink::ProgramVersion{}, {}});
        farm::DeviceRow row;
        row[farm::kColNo] = "1";
        row[farm::kColIp] = farm_->board(3).ip();
        row[farm::kColVersion] = c.device;
        table_.AppendRow(row);
        // The package's name carries the case's version, so the pass compares that version with
        // the row's.
        ASSERT_TRUE(config_->WriteUpdateFile(PackageNamed(c.package, 5000)));
        const farm::AutoUpgradeSummary summary = campaign_->RunAutomatic();
        EXPECT_EQ(Pushes(3), c.pushed ? 1u : 0u);
        EXPECT_EQ(summary.successes, c.pushed ? 1 : 0);
        if (c.pushed) {
            // The upgrade and the reboot after it.
            EXPECT_TRUE(farm_->board(3).WaitForSvcPackets(2, 5s));
        } else {
            // A board that was not pushed must not have been announced to either.
            EXPECT_EQ(Announcements(3), 0u);
        }
        if (c.line) {
            bool highlight = false;
            EXPECT_TRUE(HasLine(log_, LogPane::Operation, c.line, &highlight));
            EXPECT_TRUE(highlight);
        }
    }
}

// A result wait stored as 0 or below would give up on the board's "200" before it could come.
TEST_F(UpgradeCampaignTest, UpdateTimeoutOfZeroOrBelowStillHearsTheBoardsResult) {
    ListBoards(1);
    for (const char* stored : {"0", "-5"}) {
        SCOPED_TRACE(stored);
        // Written straight into config.ini rather than through WriteUpdateTimeout, so the stored
        // text is exactly "0" or "-5".
        ASSERT_TRUE(common::IniProfile(folder_.File("config.ini")).WriteString("COMMON", "UPDATETIMEOUT", stored));
        log_.Clear();
        ASSERT_EQ(campaign_->Press(package_, {0}), Press::Started);
        campaign_->Wait();
        // The second press also expects one success, so each press starts its counts over.
        EXPECT_EQ(campaign_->successes(), 1);
        EXPECT_EQ(campaign_->failures(), 0);
        EXPECT_TRUE(HasLine(log_, LogPane::Operation, "设备127.44.0.1升级成功\r\n"));
    }
}

TEST_F(UpgradeCampaignTest, WronglyNamedPackageShowsThreeBoxesThenOnlyLogs) {
    ListBoards(1);
    ASSERT_TRUE(config_->WriteUpdateFile(folder_.File("V2.1.3-0123456789a1.tar.gz")));
    // Four passes over a wrongly named stored file: only the first three show a box, refusals()
    // counts 3, and the operation pane holds a single refusal line.
    for (int scan = 0; scan < 4; ++scan) EXPECT_FALSE(campaign_->RunAutomatic().ran);
    EXPECT_EQ(prompts_.Told().size(), 3u);
    EXPECT_EQ(prompts_.Captions(), (Captions(3, {"Info", devlink::kPackageNameRefused.cn})));
    EXPECT_EQ(campaign_->refusals(), 3);
    EXPECT_EQ(firmware_test::PaneLines(log_, LogPane::Operation),
              std::vector<std::string>{std::string(devlink::kPackageNameRefused.cn) + "\r\n"});
    EXPECT_EQ(Announcements(0), 0u);
}

// A scan with AutoUpdate on fills the table from the boards and then calls the hook, which runs
// the same automatic pass as the direct test.
TEST_F(UpgradeCampaignTest, ScanWithAutoUpdateHandsTheListToTheAutomaticPass) {
    ASSERT_TRUE(config_->WriteUpdateFile(package_));
    config_->Set(farm::IntSetting::AutoUpdate, 1);
    config_->Set(farm::IntSetting::Timeout, 300);
    farm::StatusCollection status(table_, *config_, log_);
    struct Quiet : farm::ScanObserver {
        void ScanCaption(const std::string&) override {}
        void ScanButtonEnabled(bool) override {}
        void Progress(int) override {}
        void Counts(const farm::ListCounters&) override {}
    } observer;
    farm::ScanEngine engine(status, *config_, log_, prompts_, observer);
    engine.SetAutoUpgrade([&] { campaign_->RunAutomatic(); });
    // The range covers boards 0 to 2, so the result matches the direct pass: only board 0 is
    // pushed.
    ASSERT_EQ(engine.Toggle({{"127.44.0.1-3", "room", true}}), farm::ScanToggle::Started);
    engine.Wait();
    EXPECT_EQ(Pushes(0), 1u);
    EXPECT_EQ(Pushes(1), 0u);
    EXPECT_TRUE(HasLine(log_, LogPane::Operation, "总数:3 不需要升级数2 升级成功1台 升级失败0台\r\n"));
}

TEST_F(UpgradeCampaignTest, DatagramResultsCountInTheSameCounters) {
    ListBoards(1);
    ASSERT_EQ(campaign_->Press(package_, {0}), Press::Started);
    campaign_->Wait();
    // The two IPs are in no table row, yet their results add to the counters the finished campaign
    // left behind: 1+1 successes and 0+1 failures.
    campaign_->OnUpgradeResult("127.44.0.9", true);
    campaign_->OnUpgradeResult("127.44.0.10", false);
    EXPECT_EQ(campaign_->successes(), 2);
    EXPECT_EQ(campaign_->failures(), 1);
    EXPECT_TRUE(HasLine(log_, LogPane::Operation, "升级127.44.0.9成功\r\n"));
    EXPECT_TRUE(HasLine(log_, LogPane::Operation, "升级127.44.0.10失败\r\n"));
}

}  // namespace
