#pragma once
// A station session over a farm of simulated boards on loopback: the boards' miner API and
// management datagrams on ports the system chose, the station listening and serving its
// package on ports of its own, both told of each other once they run.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/cli_options.h"
#include "datagram_harness.h"
#include "sim/farm.h"
#include "station/core/station_session.h"
#include "support/temp_folder.h"

namespace station_flow_test {

using namespace datagram_test;

// Every line and every alert, in the order they came.
struct Events : common::StationLogSink, station::StationObserver {
    Waitable<std::string> seen;
    Waitable<std::pair<int32_t, std::string>> refusals;
    Waitable<int> listChanges;
    void ListChanged() override { listChanges.Add(0); }
    void Append(std::string_view text, common::LineFormat, bool) override { seen.Add(std::string(text)); }
    void MonitorAlert(const std::string& address) override { seen.Add("ALERT " + address); }
    void UpgradeEnded(station::UpgradeKind) override { seen.Add("ENDED"); }
    void SettingRefused(int32_t result, const std::string& target) override { refusals.Add({result, target}); }

    bool WaitText(const std::string& text, std::size_t count = 1) {
        return seen.WaitFor([&](const std::vector<std::string>& v) {
            std::size_t n = 0;
            for (const auto& l : v) n += l == text;
            return n >= count;
        });
    }
    std::size_t Count(const std::string& text) const {
        std::size_t n = 0;
        for (const auto& l : seen.Items()) n += l == text;
        return n;
    }
};

class StationFlowTest : public ::testing::Test {
protected:
    sim::BoardProfile& Add(const std::string& ip) {
        boards_.push_back(ip);
        return farm_->AddBoard(ip).profile();
    }
    // Starts the farm, then the session over it, and lists the boards by a search.
    void Start(station::StationSessionOptions o = {}, const std::string& config = {}) {
        if (!config.empty()) std::ofstream(folder_.File("config.ini"), std::ios::binary) << config;
        std::string error;
        ASSERT_TRUE(farm_->Start(error)) << error;
        cli_.ports = LoopbackPorts(farm_->ports().boardUdp, 0);
        cli_.ports.api = farm_->ports().api;
        cli_.ports.fileServer = 0;
        cli_.apiPortGiven = true;
        cli_.given.boardUdp = cli_.given.stationUdp = cli_.given.broadcast = cli_.given.fileServer = true;
        o.configPath = folder_.File("config.ini");
        o.overrides = common::OverridesOf(cli_);
        o.senderBindAddress = "127.0.0.1";
        o.listenAddress = "127.0.0.1";
        o.alwaysListen = true;
        if (o.changeMacFile == station::kChangeMacFile) o.changeMacFile = folder_.File("changeMac.txt");
        if (o.companionSocket.empty()) o.companionSocket = folder_.File("companion.sock");
        if (o.soundFile == station::kAlertSoundFile) o.soundFile = folder_.File("devDown.wav");
        session_ = std::make_unique<station::StationSession>(events_, prompts_, events_, o);
        ASSERT_TRUE(session_->Start());
        ASSERT_TRUE(session_->listening());
        farm_->SetStationPorts(session_->link().listenerPort(), 0);
        session_->Search();
        ASSERT_TRUE(WaitRows(boards_.size()));
    }
    // The package server's port is known once a package has been chosen.
    void ChoosePackage(const std::string& path) {
        session_->SetPackage(path);
        ASSERT_NE(session_->fileServerPort(), 0);
        farm_->SetStationPorts(session_->link().listenerPort(), session_->fileServerPort());
    }
    bool WaitRows(std::size_t n) {
        return events_.listChanges.WaitFor([&](const std::vector<int>&) { return session_->list().RowCount() >= n; });
    }
    // The row of the board at `ip`.
    std::size_t RowOf(const std::string& ip) const {
        const auto rows = session_->list().Rows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i][station::kColIp] == ip) return i;
        }
        ADD_FAILURE() << ip << " is not listed";
        return rows.size();
    }
    void TearDown() override {
        session_.reset();
        farm_.reset();
    }
    // Without pulls, a board told to upgrade reports its profile's result at once.
    static sim::FarmOptions FarmOnLoopback(bool pull = true) {
        sim::FarmOptions o = sim::FarmOptions::Hermetic();
        o.mgmt = true;
        o.pullOnUpgrade = pull;
        o.ports.boardUdp = 0;
        o.ports.stationUdp = 1;  // told once the station listens
        o.ports.broadcast = kLoopbackBroadcast;
        return o;
    }

    test_support::TempFolder folder_{"scoutrel-flow"};
    std::unique_ptr<sim::Farm> farm_ = std::make_unique<sim::Farm>(FarmOnLoopback());
    std::vector<std::string> boards_;
    common::CliCommon cli_;
    Events events_;
    Prompts prompts_;
    std::unique_ptr<station::StationSession> session_;
};

}  // namespace station_flow_test
