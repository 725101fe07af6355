// Rigvane's session without its window, as the window and rigvane-cli drive it: a shutdown
// that ends every thread while a scan runs and a datagram flood comes in, the workers of the
// row commands, and a device name taken from a board's report. (A threaded test: scans,
// datagram threads and row workers run beside the test thread.)
#include "farm/app/rigvane_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/log_sink.h"
#include "common/prompter.h"
#include "link/datagram_station.h"
#include "link/dev_package.h"
#include "sim/farm.h"
#include "sim/farm_file.h"
#include "sim/mgmt_service.h"
#include "support/datagram_flood.h"
#include "support/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kLoopbackBroadcast = "127.255.255.255";

class QuietPrompter : public common::Prompter {
public:
    void Inform(const std::string&) override {}
    bool AskYesNo(const std::string&) override { return false; }
    bool AskOkCancel(const std::string&) override { return false; }
};

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds within) {
    const auto deadline = Clock::now() + within;
    while (!condition()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The window's session on loopback: its own config.ini, datagram ports the system chose,
// commands to boards sent to `boardUdp`.
class LoopbackSession {
public:
    LoopbackSession(const std::string& configText, uint16_t boardUdp, uint16_t api = 4028, uint16_t svc = 4029)
        : folder_("rigvane_session") {
        std::ofstream(folder_.File("config.ini"), std::ios::binary) << configText;
        config_ = std::make_unique<farm::ConfigStore>(folder_.File("config.ini"));
        config_->LoadProgramStart();
        common::SettingOverrides overrides;
        overrides.boardUdp = boardUdp;
        overrides.stationUdp = 0;
        overrides.broadcast = kLoopbackBroadcast;
        overrides.fileServer = 0;
        overrides.api = api;
        overrides.svc = svc;
        config_->SetOverrides(overrides);
        farm_app::RigvaneSessionOptions options;
        options.frontEnd = farm_app::FrontEnd::Window;
        options.senderBindAddress = "127.0.0.1";
        options.listenAddress = "127.0.0.1";
        options.fileServerAddress = "127.0.0.1";
        options.localAddress = "";  // loopback boards: no ARP
        options.recordHistory = true;
        session_ = std::make_unique<farm_app::RigvaneSession>(*config_, log_, prompter_, observer_, options);
        start_ = session_->Start();
    }

    farm_app::RigvaneSession& operator*() { return *session_; }
    farm_app::RigvaneSession* operator->() { return session_.get(); }
    const farm_app::SessionStart& start() const { return start_; }
    common::RecordingLogSink& log() { return log_; }

private:
    test_support::TempFolder folder_;
    std::unique_ptr<farm::ConfigStore> config_;
    common::RecordingLogSink log_;
    QuietPrompter prompter_;
    farm_app::RigvaneObserver observer_;
    std::unique_ptr<farm_app::RigvaneSession> session_;
    farm_app::SessionStart start_;
};

// Boards that accept the API connection and never answer: every probe of the scan waits out
// its time-outs, so the scan is still running when the session shuts down.
constexpr const char* kSilentFarm = "127.74.0.1-24 model=QV-J3 fault=silent\n";

TEST(RigvaneSession, ShutdownDuringAScanAndADatagramFloodEndsEveryThreadItStarted) {
    // A sanitizer's runtime starts a helper thread of its own with the process's first thread:
    // one thread started first makes the count before and after compare like with like.
    std::thread([] {}).join();
    const int before = test_support::ThreadCount();

    auto farm = std::make_unique<sim::Farm>(sim::FarmOptions::Hermetic());
    std::vector<sim::BoardSpec> specs;
    std::string error;
    ASSERT_TRUE(sim::ParseFarmDescription(kSilentFarm, specs, error)) << error;
    sim::AddBoards(*farm, specs);
    ASSERT_TRUE(farm->Start(error)) << error;
    {
        LoopbackSession session(
            "[COMMON]\nTIMEOUT=500\n[VLAN]\nCOUNT=1\nVLANRANGE0=127.74.0.1-24\nVLANREMARK0=rack\n"
            "VLANCHECK0=1\n",
            9, farm->ports().api, farm->ports().svc);
        ASSERT_TRUE(session.start().senderOpen);
        const devlink::ListenerCounters& received = session->station()->listenerCounters();
        test_support::DatagramFlood flood(session->station()->listenerPort());
        ASSERT_EQ(session->ToggleScan(), farm::ScanToggle::Started);
        ASSERT_TRUE(session->scanning());
        ASSERT_TRUE(WaitFor([&] { return received.received.load() > 1000; }, 10s));

        const auto start = Clock::now();
        session->Shutdown();
        const auto took = Clock::now() - start;
        // Bounded by the probes' own time-outs (connect, 2 s exchanges, the name fallback), not
        // by any wait that gives up and leaves a thread behind.
        EXPECT_LT(took, 20s);
        EXPECT_FALSE(session->scanning());
        flood.Stop();
    }
    farm.reset();  // joins the boards' own threads
    EXPECT_EQ(test_support::ThreadCount(), before);
}

class RigvaneSessionRows : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        farm_ = std::make_unique<sim::Farm>(sim::FarmOptions::Hermetic());
        farm_->AddBoard(kBoard, sim::ModelProfile("QV-J3", kBoard));
        std::string error;
        ASSERT_TRUE(farm_->Start(error)) << error;
    }
    static void TearDownTestSuite() { farm_.reset(); }

    static constexpr const char* kBoard = "127.74.1.1";
    static std::unique_ptr<sim::Farm> farm_;
};

std::unique_ptr<sim::Farm> RigvaneSessionRows::farm_;

TEST_F(RigvaneSessionRows, RowCommandsRunOnWorkersThatShutdownJoinsAndRefusesAfter) {
    LoopbackSession session("[COMMON]\nTIMEOUT=500\n", 9, farm_->ports().api, farm_->ports().svc);
    farm::DeviceRow row;
    row[farm::kColIp] = kBoard;
    session->table().AppendRow(row);
    const int restartsBefore = farm_->Find(kBoard)->state().restarts;

    for (int i = 0; i < 3; ++i) EXPECT_TRUE(session->RunRowCommand(0, farm_app::RowCommand::RestartMiner));
    EXPECT_TRUE(WaitFor([&] { return farm_->Find(kBoard)->state().restarts == restartsBefore + 3; }, 10s));

    session->Shutdown();
    EXPECT_FALSE(session->RunRowCommand(0, farm_app::RowCommand::RestartMiner));
    EXPECT_EQ(farm_->Find(kBoard)->state().restarts, restartsBefore + 3);
}

TEST(RigvaneSessionDatagrams, ANameReportWritesTheNameIntoEveryRowWithThatMac) {
    common::NetPorts ports;
    ports.boardUdp = 0;
    ports.broadcast = kLoopbackBroadcast;
    sim::MgmtService boards(ports);
    sim::MgmtProfile profile;
    profile.mac = "0200AABBCC01";
    profile.deviceName = "kx00042";
    boards.AddBoard("127.74.2.1", &profile);
    std::string error;
    ASSERT_TRUE(boards.Start(error)) << error;

    LoopbackSession session("[COMMON]\n", boards.port());
    ASSERT_TRUE(session.start().senderOpen);
    boards.SetStationPort(session->station()->listenerPort());
    for (const auto& [ip, mac] : {std::pair{"127.74.2.1", "0200aabbcc01"}, std::pair{"127.74.2.2", "0200AABBCC02"},
                                  std::pair{"127.74.2.3", "0200AABBCC01"}}) {
        farm::DeviceRow row;
        row[farm::kColIp] = ip;
        row[farm::kColMac] = mac;
        session->table().AppendRow(row);
    }
    // A read-name request as the naming dialog sends it; the board answers with a code 21 report.
    const devlink::Bytes request = devlink::BuildCommand("0200AABBCC01", devlink::CMD_ReadName);
    ASSERT_TRUE(session->station()->sender().SendTo(request, kLoopbackBroadcast, boards.port()));
    ASSERT_TRUE(WaitFor([&] { return session->table().Cell(2, farm::kColMachineName) == "kx00042"; }, 5s));
    EXPECT_EQ(session->table().Cell(0, farm::kColMachineName), "kx00042");
    EXPECT_EQ(session->table().Cell(1, farm::kColMachineName), "");
    session->Shutdown();
    boards.Stop();
}

}  // namespace
