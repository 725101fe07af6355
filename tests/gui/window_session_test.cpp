// The window over its session: command-line overrides that hold for the run and are never
// saved, and a shutdown that ends every thread it started while work is under way.
#include <chrono>

#include "common/cli_options.h"
#include "farm/ui/dlg_setting.h"
#include "sim/farm.h"
#include "sim/farm_file.h"
#include "support/datagram_flood.h"
#include "support/window_harness.h"

namespace {

using gui_test::Find;
using gui_test::ModalDriver;
using gui_test::ReadKey;
using gui_test::Settle;
using gui_test::WindowRig;
using test_support::DatagramFlood;
using test_support::ThreadCount;

// The overrides as rigvane's own command line makes them.
common::SettingOverrides FromCommandLine(std::vector<std::string> args) {
    common::CliCommon cli;
    std::string error;
    EXPECT_TRUE(common::TakeCommonOptions(args, cli, error)) << error;
    EXPECT_TRUE(args.empty());
    return common::OverridesOf(cli);
}

TEST(WindowSession, CommandLineOverridesHoldForTheRunAndSettingsOkKeepsTheStoredValues) {
    WindowRig rig("[COMMON]\nTIMEOUT=150\nLISTENPORT=4555\n[NET]\nSVCPORT=4400\n", 9, true,
                  FromCommandLine({"--timeout", "300", "--api-port", "4611", "--svc-port", "4622"}));
    farm::ConfigStore& config = rig.window->config();
    EXPECT_EQ(config.Get(farm::IntSetting::Timeout), 300);
    EXPECT_EQ(rig.window->ports().api, 4611);
    EXPECT_EQ(rig.window->ports().svc, 4622);  // what the scan's name fallback uses

    bool ran = false;
    QString shownTimeout;
    QString shownPort;
    ModalDriver answer(ModalDriver::kNextOnly, [&](QWidget* w) {
        ran = true;
        shownTimeout = Find<QLineEdit>(*w, "TIMEOUT")->text();
        shownPort = Find<QLineEdit>(*w, "LISTENPORT")->text();
        QTest::mouseClick(Find<QPushButton>(*w, "okButton"), Qt::LeftButton);
    });
    rig.window->OnMenuCommand(farm_ui::kCmdSettings);
    Settle();
    ASSERT_TRUE(ran);
    EXPECT_EQ(shownTimeout, QStringLiteral("150"));
    EXPECT_EQ(shownPort, QStringLiteral("4555"));
    EXPECT_EQ(ReadKey(rig.ConfigPath(), "COMMON", "TIMEOUT"), "150");
    EXPECT_EQ(ReadKey(rig.ConfigPath(), "COMMON", "LISTENPORT"), "4555");
    EXPECT_EQ(ReadKey(rig.ConfigPath(), "NET", "SVCPORT"), "4400");
    // The run keeps its overrides after the save.
    EXPECT_EQ(config.Get(farm::IntSetting::Timeout), 300);
    EXPECT_EQ(rig.window->ports().api, 4611);
}

// Boards that accept the API connection and never answer: every probe of the scan waits out
// its time-outs, so the scan is still running when the window closes.
constexpr const char* kSilentFarm = "127.72.0.1-24 model=QV-J3 fault=silent\n";

TEST(WindowSession, ClosingDuringAScanAndADatagramFloodEndsEveryThreadItStarted) {
    // A first window brings up whatever the toolkit keeps for the process; the count after it
    // is the steady state to come back to once the window and the farm are gone.
    { WindowRig warmUp("[COMMON]\n"); }
    Settle();
    const int before = ThreadCount();

    auto farm = std::make_unique<sim::Farm>(sim::FarmOptions::Hermetic());
    std::vector<sim::BoardSpec> specs;
    std::string error;
    ASSERT_TRUE(sim::ParseFarmDescription(kSilentFarm, specs, error)) << error;
    sim::AddBoards(*farm, specs);
    ASSERT_TRUE(farm->Start(error)) << error;
    const std::string config = "[COMMON]\nTIMEOUT=500\nLISTENPORT=" + std::to_string(farm->ports().api) +
                               "\n[NET]\nSVCPORT=" + std::to_string(farm->ports().svc) +
                               "\n[VLAN]\nCOUNT=1\nVLANRANGE0=127.72.0.1-24\nVLANREMARK0=rack\nVLANCHECK0=1\n";

    auto rig = std::make_unique<WindowRig>(config);
    const devlink::ListenerCounters& received = rig->window->station()->listenerCounters();
    DatagramFlood flood(rig->window->station()->listenerPort());
    rig->window->OnScanButton();
    ASSERT_TRUE(rig->window->scanning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.received.load() > 1000; }, 10000));

    const auto start = std::chrono::steady_clock::now();
    rig->window->close();
    rig.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    flood.Stop();
    // Bounded by the probes' own time-outs (connect, 2 s exchanges, the name fallback), not by
    // any wait that gives up and leaves a thread behind.
    EXPECT_LT(took, std::chrono::seconds(20));
    farm.reset();  // joins the boards' own threads
    Settle();
    EXPECT_EQ(ThreadCount(), before);
}

}  // namespace
