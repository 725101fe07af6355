// Rigvane's datagram side against the simulated boards: announcements, naming, device names.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "common/log_sink.h"
#include "datagram_harness.h"
#include "farm/core/datagram_routes.h"

namespace {

using namespace datagram_test;

// Plays the naming dialog: answers each announcement with a set-name command, as the operator
// confirming the proposal would.
struct NamingDialog : farm::FarmDatagramHooks {
    // Set in Start after the station opens its sender and before the dispatcher runs, so
    // OnAnnouncement always has a sender to use.
    devlink::DatagramSender* sender = nullptr;
    std::atomic<bool> open{true};
    // Every answered announcement is given this same proposed name.
    std::string name = "rackx00001";
    Waitable<devlink::DevRecord> announcements;
    Waitable<devlink::DevReport> results;
    Waitable<std::pair<std::string, std::string>> names;
    Waitable<devlink::DevReport> reports;

    // Read on the dispatcher's thread while the test may change it, hence the atomic.
    bool NamingDialogOpen() const override { return open.load(); }
    void OnAnnouncement(const devlink::DevRecord& r, std::size_t) override {
        announcements.Add(r);
        // An announcement with an empty mark is recorded but never answered with a set-name
        // command.
        if (r.mark.empty()) return;
        // The record's length is passed on, so the set-name command has as many bytes as the
        // announcement's record (256 in the test below).
        sender->SendSetName(r.mac, name, r.recordLength, r.ip);
    }
    void OnReportReceived(const devlink::DevReport& r, const std::string&) override { reports.Add(r); }
    void OnSetNameResult(const devlink::DevReport& r) override { results.Add(r); }
    void OnDeviceName(const std::string& mac, const std::string& n) override { names.Add({mac, n}); }
};

class RigvaneDatagrams : public ::testing::Test {
protected:
    // Order matters: the boards start first so their port is known, the station listens on a port
    // the system picks (0), the dialog gets the sender before dispatching starts, and the boards
    // learn the listener's port last.
    void Start() {
        std::string error;
        ASSERT_TRUE(boards_.Start(error)) << error;
        station_ = std::make_unique<devlink::DatagramStation>(LoopbackStation(
            devlink::RigvaneStationOptions(LoopbackPorts(boards_.port(), 0)), prompts_, screened_, traces_));
        ASSERT_TRUE(station_->OpenSender());
        dialog_.sender = &station_->sender();
        routes_ = std::make_unique<farm::FarmDatagramRoutes>(dialog_, *station_, log_);
        ASSERT_TRUE(station_->StartDispatcher(*routes_));
        ASSERT_EQ(station_->StartLisServ(), 1);
        boards_.SetStationPort(station_->listenerPort());
    }
    // The station is shut down before routes_ is destroyed, since its dispatcher calls into the
    // routes; the boards stop last.
    void TearDown() override {
        if (station_) station_->Shutdown();
        station_.reset();
        routes_.reset();
        boards_.Stop();
    }

    sim::MgmtService boards_{LoopbackPorts(0, 0)};
    NamingDialog dialog_;
    common::RecordingLogSink log_;
    Prompts prompts_;
    Screened screened_;
    Waitable<std::string> traces_;
    std::unique_ptr<devlink::DatagramStation> station_;
    std::unique_ptr<farm::FarmDatagramRoutes> routes_;
};

TEST_F(RigvaneDatagrams, AnnouncingBoardIsNamed) {
    sim::MgmtProfile board;
    board.mac = "0011223344C1";
    boards_.AddBoard("127.0.4.2", &board);
    Start();

    // Resetting before announcing makes the Wait below succeed only on the set-name result that
    // follows.
    station_->reportEvent().Reset();
    // The mark "f" is not empty, so the dialog answers this announcement with a set-name command.
    ASSERT_TRUE(boards_.Announce("127.0.4.2", "f"));
    ASSERT_TRUE(dialog_.results.WaitCount(1));
    EXPECT_TRUE(station_->reportEvent().Wait(kDeadline));
    auto result = dialog_.results.Items()[0];
    EXPECT_EQ(result.result, 1);
    EXPECT_EQ(result.text, "rackx00001");
    EXPECT_EQ(boards_.DeviceName("127.0.4.2"), "rackx00001");
    // After the dialog's command, the station's targets hold the board's MAC and the address the
    // command went to.
    EXPECT_EQ(station_->targets().LastTarget(), "0011223344C1");
    EXPECT_EQ(station_->targets().LastTargetAddress(), "127.0.4.2");
    // Once the set-name result is in, the routes report that no naming is in progress.
    EXPECT_FALSE(routes_->namingBusy());

    // The command went out with as many bytes as the announcement's record.
    auto received = boards_.Received("127.0.4.2");
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().code, devlink::CMD_SetName);
    EXPECT_EQ(received.back().bytes.size(), 256u);

    // Rigvane sends no read-name command itself; a board that reports its name names the rows.
    ASSERT_TRUE(station_->sender().SendTo(devlink::BuildCommand("0011223344c1", devlink::CMD_ReadName), "127.0.4.2",
                                          boards_.port()));
    ASSERT_TRUE(dialog_.names.WaitCount(1));
    EXPECT_EQ(dialog_.names.Items()[0], (std::pair<std::string, std::string>{"0011223344c1", "rackx00001"}));
}

TEST_F(RigvaneDatagrams, LongReportIsCutToTheQueueBuffer) {
    sim::MgmtProfile board;
    board.mac = "0011223344C3";
    // Every command without its own output answers with 1000 characters, which is longer than the
    // station keeps.
    board.execDefault = {0, std::string(1000, 'o')};
    boards_.AddBoard("127.0.4.4", &board);
    Start();
    ASSERT_TRUE(
        station_->sender().SendTo(*devlink::BuildExecute("0011223344C3", "dmesg"), "127.0.4.4", boards_.port()));
    // Rigvane receives up to 512 bytes and keeps 256 of them; the report is still routed.
    ASSERT_TRUE(dialog_.reports.WaitCount(1));
    // The routed text holds 204 characters, 52 fewer than the 256 bytes kept.
    EXPECT_EQ(dialog_.reports.Items()[0].text, std::string(256 - 52, 'o'));
}

}  // namespace
