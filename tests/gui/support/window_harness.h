#pragma once
// A Rigvane main window on loopback for the window tests: its own config.ini in a fresh
// folder, datagram ports chosen by the system, and helpers to settle the window's queues and
// to answer the message boxes it raises (support/modal_driver.h).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "common/setting_overrides.h"
#include "farm/core/config_store.h"
#include "farm/core/device_table.h"
#include "farm/ui/device_list_view.h"
#include "farm/ui/dialog_env.h"
#include "farm/ui/log_pane.h"
#include "farm/ui/main_window.h"
#include "farm/ui/rigvane_app.h"
#include "farm/ui/window_texts.h"
#include "link/datagram_station.h"
#include "support/modal_driver.h"
#include "support/temp_folder.h"

namespace gui_test {

inline const std::string kLoopbackBroadcast = "127.255.255.255";

using TempFolder = test_support::TempFolder;

// config.ini text, CR LF line ends as the program writes them.
inline void WriteConfig(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    for (char c : text) {
        if (c == '\n') out << '\r';
        out << c;
    }
}

inline std::string ReadKey(const std::string& path, const std::string& section, const std::string& key) {
    return common::IniProfile(path).GetString(section, key, "<absent>");
}

// Runs queued work (the model's syncs, the panes' lines) until nothing is left.
inline void Settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

template <typename T>
T* Find(QObject& parent, const char* name) {
    return parent.findChild<T*>(QString::fromLatin1(name));
}

// A window over a fresh config. The datagram station binds loopback ports the system chose,
// so tests run side by side; `boardUdp` is where blink and command datagrams go.
struct WindowRig {
    TempFolder folder;
    std::unique_ptr<farm::ConfigStore> config;
    std::unique_ptr<farm_ui::RigvaneApp> app;
    farm_ui::CRigvaneDlg* window = nullptr;  // the app's

    // `overrides`: what a command line would lay over the config; the loopback ports are added.
    explicit WindowRig(const std::string& configText, uint16_t boardUdp = 9, bool show = true,
                       common::SettingOverrides overrides = {}) {
        WriteConfig(folder.File("config.ini"), configText);
        config = std::make_unique<farm::ConfigStore>(folder.File("config.ini"));
        config->LoadProgramStart();
        overrides.boardUdp = boardUdp;
        overrides.stationUdp = 0;
        overrides.broadcast = kLoopbackBroadcast;
        overrides.fileServer = 0;  // windows side by side each serve packages on a port of their own
        config->SetOverrides(overrides);
        farm_app::RigvaneSessionOptions options;
        options.senderBindAddress = "127.0.0.1";
        options.listenAddress = "127.0.0.1";
        options.fileServerAddress = "127.0.0.1";
        options.localAddress = "";  // loopback boards: no ARP
        app = std::make_unique<farm_ui::RigvaneApp>(*config, options);
        window = &app->window();
        if (show) {
            window->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        }
        Settle();
    }
    ~WindowRig() { app.reset(); }

    std::string ConfigPath() const { return folder.File("config.ini"); }
    // A dialog's environment over this window with the given rows selected.
    farm_ui::DialogEnv DialogEnv(std::vector<int> selected) { return {window->session(), std::move(selected), window}; }
    farm::DeviceTable& table() { return window->table(); }
    farm_ui::CExListCtrl& list() { return window->list(); }

    QString OperationText() {
        Settle();
        window->operationPane().Flush();
        return window->operationPane().toPlainText();
    }
    QString DebugText() {
        Settle();
        window->debugPane().Flush();
        return window->debugPane().toPlainText();
    }
    QString Text(const char* name) {
        if (auto* b = Find<QAbstractButton>(*window, name)) return b->text();
        if (auto* l = Find<QLabel>(*window, name)) return l->text();
        return {};
    }
    // Rows as the view shows them, by one column.
    std::vector<std::string> Column(int column) {
        Settle();
        std::vector<std::string> out;
        auto& m = window->model();
        for (int r = 0; r < m.rowCount(); ++r)
            out.push_back(m.data(m.index(r, column), Qt::DisplayRole).toString().toStdString());
        return out;
    }
    // A click on a header section, scrolled into view first.
    void ClickHeader(int column) {
        QHeaderView* header = list().horizontalHeader();
        list().scrollTo(window->model().index(0, column));
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
        Settle();
    }
    // A left click in the middle of a row's first visible cell.
    void ClickRow(int row) {
        list().scrollTo(window->model().index(row, 1));
        const QRect r = list().visualRect(window->model().index(row, 1));
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, r.center());
        Settle();
    }
};

// A row whose cells are given by column.
inline farm::DeviceRow MakeRow(std::initializer_list<std::pair<int, std::string>> cells) {
    farm::DeviceRow row;
    for (const auto& [c, text] : cells) row[c] = text;
    return row;
}

}  // namespace gui_test
