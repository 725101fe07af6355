// The device list of the main window: sorting, searching, the row menu, the count button,
// the row click and the name reports.
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QMenu>
#include <QScrollBar>
#include <atomic>
#include <chrono>
#include <thread>

#include "farm/core/device_row.h"
#include "sim/farm.h"
#include "sim/mgmt_service.h"
#include "support/painted_cell.h"
#include "support/window_harness.h"

namespace {

using gui_test::MakeRow;
using gui_test::Settle;
using gui_test::WindowRig;

// Debug output is switched on because several tests read the debug pane.
constexpr const char* kPlainConfig = "[COMMON]\nSHOWDEBUG=1\n";

// The helper builds expected column contents, for IP columns and other columns alike.
std::vector<std::string> Ips(std::initializer_list<const char*> ips) { return {ips.begin(), ips.end()}; }

// --- sorting -------------------------------------------------------------------------------------

TEST(DeviceListSort, HashrateSortsDescendingThenAscendingAndTreatsCloseRatesAsEqual) {
    // The first click sorts descending: 30.0, then 10.5, 10.2 and 10.9 in insertion order, then
    // 5.0. The second click reverses only the distinct rates: 5.0, the same three, then 30.0.
    WindowRig rig(kPlainConfig);
    // 10.5, 10.2 and 10.9 differ by less than 1 GH/s: they keep the order they had, which is
    // neither ascending nor descending.
    for (auto [ip, rate] : {std::pair{"10.0.0.1", "10.5"},
                            {"10.0.0.2", "10.2"},
                            {"10.0.0.3", "30.0"},
                            {"10.0.0.4", "10.9"},
                            {"10.0.0.5", "5.0"}}) {
        rig.table().AppendRow(MakeRow({{farm::kColIp, ip}, {farm::kColHashrate, rate}}));
    }
    rig.ClickHeader(farm::kColHashrate);
    EXPECT_EQ(rig.Column(farm::kColIp), Ips({"10.0.0.3", "10.0.0.1", "10.0.0.2", "10.0.0.4", "10.0.0.5"}));
    rig.ClickHeader(farm::kColHashrate);
    EXPECT_EQ(rig.Column(farm::kColIp), Ips({"10.0.0.5", "10.0.0.1", "10.0.0.2", "10.0.0.4", "10.0.0.3"}));
}

TEST(DeviceListSort, AddressesSortAsNumbersAndEachColumnKeepsItsOwnDirection) {
    WindowRig rig(kPlainConfig);
    for (auto [ip, type] : {std::pair{"192.168.1.10", "b"}, {"10.0.0.7", "c"}, {"192.168.1.9", "a"}}) {
        rig.table().AppendRow(MakeRow({{farm::kColIp, ip}, {farm::kColDevType, type}}));
    }
    rig.ClickHeader(farm::kColIp);  // descending first
    EXPECT_EQ(rig.Column(farm::kColIp), Ips({"192.168.1.10", "192.168.1.9", "10.0.0.7"}));
    rig.ClickHeader(farm::kColDevType);  // its own flag: descending too
    EXPECT_EQ(rig.Column(farm::kColDevType), Ips({"c", "b", "a"}));
    rig.ClickHeader(farm::kColIp);  // second click on the address column: ascending
    EXPECT_EQ(rig.Column(farm::kColIp), Ips({"10.0.0.7", "192.168.1.9", "192.168.1.10"}));
}

// After the descending sort, the 100.0 row lands on row 1. Its red background must follow it in
// both the model and the painted cell, the other row stays ivory, and one device counts as low.
TEST(DeviceListSort, StylesMoveWithTheirRowsAndTheListIsReclassified) {
    WindowRig rig(kPlainConfig);
    // A QV-J3 far below its floor is painted by the classification that follows the sort.
    rig.table().AppendRow(MakeRow({{farm::kColIp, "10.0.0.1"},
                                   {farm::kColDevType, "QV-J3"},
                                   {farm::kColChipNum, "126 126 126"},
                                   {farm::kColHashrate, "100.0"}}));
    rig.table().AppendRow(MakeRow({{farm::kColIp, "10.0.0.2"},
                                   {farm::kColDevType, "QV-J3"},
                                   {farm::kColChipNum, "126 126 126"},
                                   {farm::kColHashrate, "90000.0"}}));
    rig.ClickHeader(farm::kColHashrate);
    ASSERT_EQ(rig.Column(farm::kColIp), Ips({"10.0.0.2", "10.0.0.1"}));
    auto& m = rig.window->model();
    EXPECT_EQ(m.data(m.index(1, farm::kColHashrate), Qt::BackgroundRole).value<QColor>(), QColor(255, 0, 0));
    EXPECT_EQ(m.data(m.index(0, farm::kColHashrate), Qt::BackgroundRole).value<QColor>(), QColor(255, 255, 240));
    EXPECT_EQ(gui_test::PaintedBackground(rig.list(), 1, farm::kColHashrate), QColor(255, 0, 0));
    EXPECT_EQ(gui_test::PaintedBackground(rig.list(), 0, farm::kColHashrate), QColor(255, 255, 240));
    EXPECT_EQ(rig.window->counters().low, 1);
}

// --- search ------------------------------------------------------------------------------------

class DeviceListSearch : public ::testing::Test {
protected:
    void SetUp() override {
        // 100 rows; the ones the searches look for sit at rows 3, 12 and 40.
        for (int i = 0; i < 100; ++i) {
            std::string ip = "10.0.1." + std::to_string(i);
            std::string mac = "00AA00BB" + std::to_string(1000 + i);
            if (i == 3) ip = "10.0.0.50";
            if (i == 12) ip = "10.0.0.5";
            if (i == 40) mac = "A1B2C3D4E5F6";
            rig_.table().AppendRow(
                MakeRow({{farm::kColNo, std::to_string(i + 1)}, {farm::kColIp, ip}, {farm::kColMac, mac}}));
        }
        // This lets the queued row inserts reach the view before any search runs.
        Settle();
    }

    void Search(const char* text) {
        search_->setText(QString::fromUtf8(text));
        QTest::mouseClick(button_, Qt::LeftButton);
        Settle();
    }
    std::vector<int> Selected() { return rig_.list().SelectedRows(); }
    // This is the row shown at the top of the viewport, which tells whether the search scrolled.
    int TopRow() { return rig_.list().rowAt(0); }

    // The members are declared in this order, so the window exists before the two Find calls use
    // it.
    WindowRig rig_{kPlainConfig};
    QLineEdit* search_ = gui_test::Find<QLineEdit>(*rig_.window, "searchEdit");
    QPushButton* button_ = gui_test::Find<QPushButton>(*rig_.window, "searchButton");
};

// Search texts are regular expressions matched without case, so "a1b2" finds A1B2C3D4E5F6. The
// scroll bar is reset before each case, so only a scroll made by the search moves the top row.
TEST_F(DeviceListSearch, FindsTheFirstMatchingRowWithoutRegardToCase) {
    struct Case {
        const char* text;
        int row;
        bool scrolled;  // rows from 30 on come to the top
    };
    const Case cases[] = {
        {"a1b2", 40, true},
        {"^10\\.0\\.0\\.5$", 12, false},  // the whole cell, so not 10.0.0.50 on row 3
        {"10\\.0\\.0\\.5", 3, false},     // anywhere in a cell
        {"A1B2C3D4E5F6", 40, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        rig_.list().verticalScrollBar()->setValue(0);
        Search(c.text);
        EXPECT_EQ(rig_.window->lastFoundRow(), c.row);
        EXPECT_EQ(Selected(), std::vector<int>{c.row}) << "the previous match stays selected";
        EXPECT_EQ(TopRow(), c.scrolled ? c.row : 0);
    }
    // A successful search also writes its found message into the debug pane.
    EXPECT_TRUE(rig_.DebugText().contains(QString::fromUtf8("已找相关设备!")));
}

TEST_F(DeviceListSearch, AddsToTheOperatorsSelection) {
    // Row 7 is selected before the search, so the search must extend the selection with row 40
    // rather than replace it.
    rig_.list().SelectRow(7, false);
    Search("a1b2");
    EXPECT_EQ(Selected(), (std::vector<int>{7, 40}));
}

// The empty text, the text that matches nothing and the unbalanced "a1b2(" each log their own
// message and leave the selection at row 5.
TEST_F(DeviceListSearch, EmptyNotFoundAndInvalidTextsAreReportedInTheOperationPane) {
    rig_.list().SelectRow(5, false);
    Search("");
    EXPECT_EQ(Selected(), std::vector<int>{5});
    Search("no-such-device");
    Search("a1b2(");
    const QString log = rig_.OperationText();
    EXPECT_TRUE(log.contains(QString::fromUtf8("搜索内容为空，请检查!"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QString::fromUtf8("未搜索到该设备!"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QString::fromUtf8("搜索表达式无效"))) << log.toStdString();
    EXPECT_EQ(Selected(), std::vector<int>{5});
}

// --- row menu, count button ------------------------------------------------------------------

void RightClick(WindowRig& rig) {
    // The context menu event is sent straight to the viewport at (40,40), then the event queue is
    // settled so that any popup has time to appear.
    QWidget* viewport = rig.list().viewport();
    const QPoint pos(40, 40);
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, viewport->mapToGlobal(pos));
    QApplication::sendEvent(viewport, &event);
    Settle();
}

// Without a selection no popup opens; once row 1 is selected, the menu shows its three actions in
// this order.
TEST(DeviceListMenu, RightClickShowsTheRowMenuOnlyWithASelection) {
    WindowRig rig(kPlainConfig);
    for (int i = 0; i < 3; ++i) rig.table().AppendRow(MakeRow({{farm::kColIp, "10.0.0." + std::to_string(i)}}));
    Settle();
    RightClick(rig);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    rig.list().SelectRow(1, false);
    RightClick(rig);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* a : menu->actions()) texts << a->text();
    EXPECT_EQ(texts, (QStringList{QString::fromUtf8("打开主页"), QString::fromUtf8("重启程序"),
                                  QString::fromUtf8("重启设备")}));
    // Closing the menu keeps the popup from outliving the test.
    menu->close();
}

// URLs are routed to this object instead of the desktop; the slot name must match the "open"
// string given to setUrlHandler.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

// Row 2 is selected first and then row 1 is added, yet row 1's address is opened: "first" means
// the lowest row, not the first one clicked.
TEST(DeviceListMenu, OpenHomepageOpensTheFirstSelectedRowsAddress) {
    WindowRig rig(kPlainConfig);
    rig.table().AppendRow(MakeRow({{farm::kColIp, "192.168.1.7"}}));
    rig.table().AppendRow(MakeRow({{farm::kColIp, "192.168.1.20"}}));
    rig.table().AppendRow(MakeRow({{farm::kColIp, "192.168.1.30"}}));
    Settle();
    rig.list().SelectRow(2, false);
    rig.list().SelectRow(1, true);
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    rig.window->OnRowCommand(farm_ui::kRowOpenHomepage);
    // The handler is unset so that later tests do not route http URLs here.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl(QStringLiteral("http://192.168.1.20"))});
}

// The window is pointed at the simulated farm's service port. The test waits for both packets and
// both success messages, and sorts the codes because the two commands may arrive in either order.
TEST(DeviceListMenu, RestartAndRebootReachTheDeviceCommandService) {
    sim::Farm farm(sim::FarmOptions::Hermetic());
    sim::Board& board = farm.AddBoard("127.65.0.1");
    std::string error;
    ASSERT_TRUE(farm.Start(error)) << error;
    WindowRig rig("[COMMON]\nSHOWDEBUG=1\n[NET]\nSVCPORT=" + std::to_string(farm.ports().svc) + "\n");
    rig.table().AppendRow(MakeRow({{farm::kColIp, "127.65.0.1"}}));
    Settle();
    rig.list().SelectRow(0, false);
    rig.window->OnRowCommand(farm_ui::kRowRestart);
    rig.window->OnRowCommand(farm_ui::kRowReboot);
    ASSERT_TRUE(QTest::qWaitFor([&] { return board.received().svcPackets.size() >= 2; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.DebugText().count(QString::fromUtf8("发送命令成功")) == 2; }, 10000))
        << rig.DebugText().toStdString();
    std::vector<uint32_t> codes;
    for (const std::string& packet : board.received().svcPackets) {
        devlink::req_pkt request;
        ASSERT_TRUE(devlink::req_pkt::unserialize(packet, request));
        codes.push_back(request.code);
    }
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<uint32_t>{devlink::SVC_RESTART, devlink::SVC_REBOOT}));
}

// The first click, with nothing selected, reports the whole list of 10; the second reports the 3
// rows selected with extension.
TEST(DeviceListCount, CountButtonReportsTheSelectionOrTheWholeList) {
    WindowRig rig(kPlainConfig);
    for (int i = 0; i < 10; ++i) rig.table().AppendRow(MakeRow({{farm::kColIp, "10.0.0." + std::to_string(i)}}));
    Settle();
    auto* count = gui_test::Find<QPushButton>(*rig.window, "countButton");
    QTest::mouseClick(count, Qt::LeftButton);
    for (int r : {2, 5, 8}) rig.list().SelectRow(r, true);
    QTest::mouseClick(count, Qt::LeftButton);
    EXPECT_EQ(rig.OperationText(), QString::fromUtf8("共扫描到10个设备\n选择3个设备\n"));
}

// --- row click, name reports, colours -------------------------------------------------------

class DeviceListDatagrams : public ::testing::Test {
protected:
    // The boards start first so that their port can go into the window; then the window's listener
    // port is given back to them so that reports reach the window.
    void SetUp() override {
        common::NetPorts ports;
        ports.boardUdp = 0;
        ports.broadcast = gui_test::kLoopbackBroadcast;
        boards_ = std::make_unique<sim::MgmtService>(ports);
        profile_.mac = "0200AABBCC01";
        profile_.deviceName = "kx00042";
        boards_->AddBoard("127.66.0.1", &profile_);
        std::string error;
        ASSERT_TRUE(boards_->Start(error)) << error;
        rig_ = std::make_unique<WindowRig>(kPlainConfig, boards_->port());
        boards_->SetStationPort(rig_->window->station()->listenerPort());
    }

    sim::MgmtProfile profile_;
    std::unique_ptr<sim::MgmtService> boards_;
    std::unique_ptr<WindowRig> rig_;
};

// Clicking a row sends one blink to the board at that row's address and copies the row's MAC into
// the search box. A click below the last row sends nothing and empties the box.
TEST_F(DeviceListDatagrams, ClickBlinksTheRowsBoardAndPutsItsMacIntoTheSearchBox) {
    rig_->table().AppendRow(MakeRow({{farm::kColIp, "127.66.0.1"}, {farm::kColMac, "0200AABBCC01"}}));
    Settle();
    rig_->ClickRow(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return boards_->BlinkCount("127.66.0.1") == 1; }, 5000));
    auto* search = gui_test::Find<QLineEdit>(*rig_->window, "searchEdit");
    EXPECT_EQ(search->text(), QStringLiteral("0200AABBCC01"));

    // Below the last row: nothing is sent and the box empties.
    QTest::mouseClick(rig_->list().viewport(), Qt::LeftButton, {}, QPoint(20, rig_->list().viewport()->height() - 5));
    Settle();
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_EQ(boards_->BlinkCount("127.66.0.1"), 1);
}

// Row 0 has the MAC in lower case and still gets the name, row 1 with another MAC stays empty, and
// waiting on row 2 ensures the report has arrived.
TEST_F(DeviceListDatagrams, NameReportWritesTheNameIntoEveryRowWithThatMac) {
    rig_->table().AppendRow(MakeRow({{farm::kColIp, "127.66.0.1"}, {farm::kColMac, "0200aabbcc01"}}));
    rig_->table().AppendRow(MakeRow({{farm::kColIp, "127.66.0.2"}, {farm::kColMac, "0200AABBCC02"}}));
    rig_->table().AppendRow(MakeRow({{farm::kColIp, "127.66.0.3"}, {farm::kColMac, "0200AABBCC01"}}));
    // A read-name request as the naming dialog sends it; the board answers with a code 21 report.
    const devlink::Bytes request = devlink::BuildCommand("0200AABBCC01", devlink::CMD_ReadName);
    ASSERT_TRUE(rig_->window->station()->sender().SendTo(request, gui_test::kLoopbackBroadcast, boards_->port()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig_->Column(farm::kColMachineName)[2] == "kx00042"; }, 5000));
    EXPECT_EQ(rig_->Column(farm::kColMachineName), Ips({"kx00042", "", "kx00042"}));
}

// The button is hidden but still responds to click(); it removes every style, and the cell then
// paints in the plain ivory.
TEST(DeviceListColours, HiddenButtonClearsEveryCellColour) {
    WindowRig rig(kPlainConfig);
    rig.table().AppendRow(MakeRow({{farm::kColIp, "10.0.0.1"}}));
    rig.table().SetBackground(0, farm::kColHashrate, farm::kRed);
    Settle();
    auto* clear = gui_test::Find<QPushButton>(*rig.window, "clearColoursButton");
    ASSERT_NE(clear, nullptr);
    EXPECT_TRUE(clear->isHidden());
    EXPECT_EQ(gui_test::PaintedBackground(rig.list(), 0, farm::kColHashrate), QColor(255, 0, 0));
    clear->click();
    Settle();
    EXPECT_EQ(rig.table().StyleCount(), 0u);
    EXPECT_EQ(gui_test::PaintedBackground(rig.list(), 0, farm::kColHashrate), QColor(255, 255, 240));
}

TEST(DeviceListColours, SelectedRowsArePaintedInTheSelectedColours) {
    WindowRig rig(kPlainConfig);
    for (const char* ip : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) rig.table().AppendRow(MakeRow({{farm::kColIp, ip}}));
    // A red cell keeps the default selected colours: selection wins over the style's background.
    rig.table().SetBackground(1, farm::kColHashrate, farm::kRed);
    rig.table().SetBackground(2, farm::kColHashrate, farm::kRed);
    Settle();
    rig.list().SelectRow(0, false);
    rig.list().SelectRow(1, true);
    Settle();

    // Rows 0 and 1 are selected and paint in the selected colour in every column; row 2,
    // unselected, shows its red cell and plain elsewhere.
    const QColor selected(100, 100, 200), plain(255, 255, 240), red(255, 0, 0);
    struct Case {
        int row;
        int column;
        QColor painted;
    } cases[] = {
        {0, farm::kColIp, selected},       {0, farm::kColHashrate, selected},
        {1, farm::kColHashrate, selected}, {1, farm::kColPowerConsumption, selected},
        {2, farm::kColIp, plain},          {2, farm::kColHashrate, red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " column " << c.column);
        EXPECT_EQ(gui_test::PaintedBackground(rig.list(), c.row, c.column), c.painted);
    }
}

// --- the model under concurrent writers --------------------------------------------------------

TEST(DeviceListModel, FollowsWorkersAndClearsWithBulkSignals) {
    using namespace std::chrono_literals;
    // This timeout bounds each wait here, the same length as the writer's 20 s deadline.
    constexpr int kTimeoutMs = 20000;
    WindowRig rig(kPlainConfig);
    // The worker keeps inserting until the window thread has cleared the list, then inserts a
    // last batch: the clear always falls among inserts, and rows always follow it.
    std::atomic<bool> cleared{false};
    // The writer stops its open-ended loop once the clear is flagged or the deadline passes, then
    // adds 1000 more rows, so rows always come after the clear.
    std::thread writer([&] {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        int i = 0;
        while (!cleared.load() && std::chrono::steady_clock::now() < deadline) {
            rig.table().AppendRow(MakeRow({{farm::kColIp, std::to_string(i++)}}));
        }
        for (int k = 0; k < 1000; ++k) rig.table().AppendRow(MakeRow({{farm::kColIp, std::to_string(i++)}}));
    });
    // The window thread clears the list while the worker inserts: the view must end with the
    // table's own count whatever the interleaving.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.window->model().rowCount() >= 100; }, kTimeoutMs));
    rig.table().Clear();
    cleared.store(true);
    writer.join();
    // The final batch alone gives at least 1000 rows after the clear.
    ASSERT_GE(rig.table().RowCount(), 1000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.window->model().rowCount() == rig.table().RowCount(); }, kTimeoutMs));
    EXPECT_EQ(rig.window->model().rowCount(), rig.table().RowCount());

    // Posted events are flushed first, so that the baseline counts include nothing still queued
    // from the inserts.
    QCoreApplication::sendPostedEvents();
    const auto before = rig.window->model().signalCounts();
    // A single Edit touching every row, plus ClearStyles, must come out as exactly one dataChanged
    // signal and no model reset.
    rig.table().Edit([](farm::TableEditor& t) {
        for (int r = 0; r < t.RowCount(); ++r) t.MutableRow(r)[farm::kColState] = "x";
    });
    rig.table().ClearStyles();
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.window->model().signalCounts().dataChanges > before.dataChanges; },
                                kTimeoutMs));
    QCoreApplication::sendPostedEvents();  // whatever else the two changes queued
    const auto after = rig.window->model().signalCounts();
    EXPECT_EQ(after.dataChanges - before.dataChanges, 1);
    EXPECT_EQ(after.resets, before.resets);
}

}  // namespace

#include "device_list_test.moc"
