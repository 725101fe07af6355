#pragma once
// A Scoutrel window on loopback against simulated boards: its own config.ini and log.txt in a
// fresh folder, the boards' management service and the station's listener on ports the system
// chose, and helpers that wait for the window's list and log pane.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "common/cli_options.h"
#include "sim/mgmt_service.h"
#include "station/ui/station_app.h"
#include "support/window_harness.h"

namespace gui_test {

inline constexpr int kWaitMs = 10000;

struct StationRig {
    TempFolder folder;
    common::CliCommon cli;
    std::unique_ptr<sim::MgmtService> boards;
    std::unique_ptr<station_ui::StationApp> app;

    // The boards are added before the service starts; each profile is copied.
    StationRig(const std::string& configText, const std::vector<std::pair<std::string, sim::MgmtProfile>>& farm) {
        WriteConfig(folder.File("config.ini"), configText);
        common::NetPorts ports;
        ports.boardUdp = 0;
        ports.stationUdp = 0;
        ports.broadcast = kLoopbackBroadcast;
        boards = std::make_unique<sim::MgmtService>(ports);
        for (const auto& [ip, profile] : farm) boards->AddBoard(ip, &profile);
        std::string error;
        EXPECT_TRUE(boards->Start(error)) << error;
        cli.ports.boardUdp = boards->port();
        cli.ports.stationUdp = 0;
        cli.ports.broadcast = kLoopbackBroadcast;
        cli.ports.fileServer = 0;  // the package server on a port the system chooses
        cli.given.boardUdp = cli.given.stationUdp = cli.given.broadcast = cli.given.fileServer = true;
        station_ui::StationAppOptions options;
        options.configPath = folder.File("config.ini");
        options.overrides = common::OverridesOf(cli);
        options.logFile = folder.File("log.txt");
        options.changeMacFile = folder.File("changeMac.txt");
        options.companionSocket = folder.File("companion.sock");
        options.soundFile = folder.File("devDown.wav");
        options.senderBindAddress = "127.0.0.1";
        options.listenAddress = "127.0.0.1";
        app = std::make_unique<station_ui::StationApp>(options);
        boards->SetStationPort(app->session().link().listenerPort());
        window().show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window()));
        Settle();
    }
    ~StationRig() {
        app.reset();
        boards->Stop();
    }

    station_ui::CScoutrelDlg& window() { return app->window(); }
    station::StationSession& session() { return app->session(); }

    QString Log() {
        Settle();
        window().logPane().Flush();
        return window().logPane().toPlainText();
    }
    bool WaitLog(const QString& text, int ms = kWaitMs) {
        return QTest::qWaitFor([&] { return Log().contains(text); }, ms);
    }
    // Searches and waits until `rows` boards are listed.
    bool Search(int rows) {
        window().OnSearch();
        return QTest::qWaitFor(
            [&] {
                Settle();
                return window().model().rowCount() == rows;
            },
            kWaitMs);
    }
    std::string Cell(int row, int column) {
        Settle();
        auto& m = window().model();
        return m.data(m.index(row, column), Qt::DisplayRole).toString().toStdString();
    }
    bool Visible(const char* name) {
        auto* w = window().findChild<QWidget*>(QString::fromLatin1(name));
        return w && w->isVisibleTo(&window());
    }
    bool Enabled(const char* name) {
        Settle();
        auto* w = window().findChild<QWidget*>(QString::fromLatin1(name));
        return w && w->isEnabled();
    }
    QLineEdit* Field(const char* name) { return window().findChild<QLineEdit*>(QString::fromLatin1(name)); }
};

inline sim::MgmtProfile Board(const std::string& mac) {
    sim::MgmtProfile p;
    p.mac = mac;
    p.version = "v3.1";
    p.hostName = "rack";
    p.runSeconds = 100;
    p.temperature = 50;
    return p;
}

}  // namespace gui_test
