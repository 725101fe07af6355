// The History view offscreen over a real history.db: the chart's series hold the recorded
// scans, the period picks which, the events table follows its filters, a miner's view charts
// that miner, and the main window opens the view from its menu and from a double-click on a row.
#include <QChart>
#include <QComboBox>
#include <QLineEdit>
#include <QLineSeries>
#include <QPixmap>
#include <QTableWidget>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "farm/history/history_recorder.h"
#include "farm/history/history_store.h"
#include "farm/ui/dlg_history.h"
#include "farm/ui/history_chart.h"
#include "farm/ui/window_texts.h"
#include "support/window_harness.h"

namespace {

using farm_history::MinerClass;
using farm_history::MinerSnapshot;
using gui_test::ModalDriver;
using gui_test::WindowRig;

// A fixed instant in Unix seconds. It is the "now" given to both the store and the view, so the
// period windows do not depend on the real clock.
constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::int64_t kHour = 3600;

// Key filter that accepts every miner, so RecordScan keeps every snapshot it is given.
bool All(const std::string&) { return true; }

// Per-scan totals. ended is in Unix seconds, and the counts and hashrate become the farm-wide
// chart points.
struct Recorded {
    std::int64_t ended;
    int normal, low, offline;
    double hashrate;
};

// Scans of a three-miner farm: AA always fine, BB gone in the second, CC low in the third.
const Recorded kScans[] = {
    {kNow - 3 * 24 * kHour, 3, 0, 0, 15000},
    {kNow - 5 * kHour, 3, 0, 0, 15000},
    {kNow - 3 * kHour, 2, 0, 0, 10000},
    {kNow - 1 * kHour, 2, 1, 0, 11000},
};

// scan indexes kScans. Index 2 leaves BB out, and index 3 marks CC low at 1000 instead of 5000.
// This matches the counts: 2 normal at index 2, and 2 normal plus 1 low at index 3.
std::vector<MinerSnapshot> FarmAt(int scan) {
    std::vector<MinerSnapshot> farm{{"AA", "10.0.0.1", MinerClass::Normal, "", 60.0, 5000}};
    if (scan != 2) farm.push_back({"BB", "10.0.0.2", MinerClass::Normal, "", 60.0, 5000});
    farm.push_back(
        {"CC", "10.0.0.3", scan == 3 ? MinerClass::Low : MinerClass::Normal, "", 60.0, scan == 3 ? 1000.0 : 5000.0});
    return farm;
}

// Each scan starts 20 s before it ends, and found is the sum of the three counts. For index 3 that
// is 2 + 1 + 0 = 3.
void RecordFarm(const std::string& path) {
    farm_history::HistoryStore store;
    ASSERT_TRUE(store.OpenForWriting(path, 90, kNow).ok());
    for (int i = 0; i < static_cast<int>(std::size(kScans)); ++i) {
        const Recorded& r = kScans[i];
        farm_history::ScanRecord scan;
        scan.started = r.ended - 20;
        scan.ended = r.ended;
        scan.found = r.normal + r.low + r.offline;
        scan.normal = r.normal;
        scan.low = r.low;
        scan.offline = r.offline;
        scan.hashrate = r.hashrate;
        // An ASSERT in this void helper only returns from RecordFarm. It does not stop the test
        // that called it.
        ASSERT_TRUE(store.RecordScan(scan, FarmAt(i), All, 80).ok);
    }
}

// Looks a series up by objectName, not by its display name. It returns null when the view has no
// such series.
QLineSeries* SeriesOf(QChart* chart, const char* name) {
    for (QAbstractSeries* s : chart->series()) {
        if (s->objectName() == QLatin1String(name)) return qobject_cast<QLineSeries*>(s);
    }
    return nullptr;
}

std::vector<QPointF> PointsOf(QChart* chart, const char* name) {
    QLineSeries* s = SeriesOf(chart, name);
    if (!s) return {};
    const QList<QPointF> points = s->points();
    return {points.begin(), points.end()};
}

// Chart x values are milliseconds, so seconds are multiplied by 1000. For example, kNow - 3600
// becomes (kNow - 3600) * 1000.
QPointF At(std::int64_t seconds, double value) { return {static_cast<qreal>(seconds) * 1000.0, value}; }

class HistoryView : public ::testing::Test {
protected:
    // Every test gets a freshly written database in its own temporary folder.
    void SetUp() override { RecordFarm(path_); }
    // An empty miner opens the farm-wide view. Otherwise the same string serves as both key and
    // label.
    std::unique_ptr<farm_ui::CDlgHistory> Open(std::string miner = {}) {
        farm_ui::HistoryViewOptions options;
        options.path = path_;
        options.lang = common::Lang::En;
        options.minerKey = miner;
        options.minerLabel = miner;
        options.now = kNow;
        auto dialog = std::make_unique<farm_ui::CDlgHistory>(options);
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return dialog;
    }

    // folder_ is declared before path_, so it is built first; path_'s initializer calls
    // folder_.File.
    gui_test::TempFolder folder_;
    const std::string path_ = folder_.File("history.db");
};

// The default period is 24 h. Scans ending 5, 3 and 1 hours before kNow fall inside it, and the
// one three days back does not.
TEST_F(HistoryView, TheChartHoldsTheScansOfThePeriod) {
    auto dialog = Open();
    // grab renders the offscreen dialog; a width over 400 shows it was laid out.
    const QPixmap shot = dialog->grab();
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(shot.width(), 400);
    QChart* chart = dialog->chart();
    EXPECT_EQ(
        PointsOf(chart, farm_ui::kHashrateSeries),
        (std::vector<QPointF>{At(kScans[1].ended, 15000), At(kScans[2].ended, 10000), At(kScans[3].ended, 11000)}))
        << "24 h leave out the scan of three days ago";
    EXPECT_EQ(PointsOf(chart, farm_ui::kNormalSeries),
              (std::vector<QPointF>{At(kScans[1].ended, 3), At(kScans[2].ended, 2), At(kScans[3].ended, 2)}));
    EXPECT_EQ(PointsOf(chart, farm_ui::kLowSeries),
              (std::vector<QPointF>{At(kScans[1].ended, 0), At(kScans[2].ended, 0), At(kScans[3].ended, 1)}));
    // One offline point per scan is expected, all of them zero here.
    EXPECT_EQ(PointsOf(chart, farm_ui::kOfflineSeries).size(), 3u);
    // The display name differs from the objectName used to find the series.
    EXPECT_EQ(SeriesOf(chart, farm_ui::kLowSeries)->name(), QStringLiteral("Low hashrate"));

    // Period 1 takes in all four scans, and the oldest comes first.
    dialog->SetPeriod(1);
    EXPECT_EQ(PointsOf(chart, farm_ui::kHashrateSeries).size(), 4u);
    EXPECT_EQ(PointsOf(chart, farm_ui::kHashrateSeries).front(), At(kScans[0].ended, 15000));
    EXPECT_FALSE(dialog->grab().isNull());
}

TEST_F(HistoryView, TheEventsTableFollowsItsFilters) {
    auto dialog = Open();
    dialog->SetPeriod(1);
    // Period 1 gives six events: AA, BB and CC appearing at scan 0, BB offline at scan 2, and BB
    // back plus CC low at scan 3.
    QTableWidget* table = dialog->eventsTable();
    // Three appearances, BB offline, BB back, CC low: newest first.
    ASSERT_EQ(table->rowCount(), 6);
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("CC"));
    EXPECT_EQ(table->item(0, 3)->text(), QStringLiteral("Became low hashrate"));
    // Column 6 shows the hashrate with one decimal.
    EXPECT_EQ(table->item(0, 6)->text(), QStringLiteral("1000.0"));

    auto* kind = gui_test::Find<QComboBox>(*dialog, "kindBox");
    // The combo's items carry EventKind values as int data.
    kind->setCurrentIndex(kind->findData(static_cast<int>(farm_history::EventKind::WentOffline)));
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("BB"));
    EXPECT_EQ(table->item(0, 3)->text(), QStringLiteral("Went offline"));

    // Index 0 lists every kind, as the count of three below relies on.
    kind->setCurrentIndex(0);
    auto* miner = gui_test::Find<QLineEdit>(*dialog, "minerEdit");
    // The miner filter is given an IP rather than a name. setText does not emit editingFinished,
    // so the signal is emitted by hand.
    miner->setText(QStringLiteral("10.0.0.2"));
    emit miner->editingFinished();
    EXPECT_EQ(table->rowCount(), 3) << "BB appeared, went offline and came back";

    // Period 0 is the 24 h window again, which drops BB's first appearance.
    dialog->SetPeriod(0);
    EXPECT_EQ(table->rowCount(), 2) << "its appearance lies three days back";
}

TEST_F(HistoryView, OneMinersViewChartsThatMiner) {
    auto dialog = Open("CC");
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("History - CC"));
    dialog->SetPeriod(1);
    // CC was seen in all four scans, but only the first scan and the scan where it turned low are
    // charted.
    EXPECT_EQ(PointsOf(dialog->chart(), farm_ui::kHashrateSeries),
              (std::vector<QPointF>{At(kScans[0].ended, 5000), At(kScans[3].ended, 1000)}));
    // The single-miner view has no normal-count series.
    EXPECT_EQ(SeriesOf(dialog->chart(), farm_ui::kNormalSeries), nullptr);
    // The two events are CC's appearance and its turn to low.
    EXPECT_EQ(dialog->eventsTable()->rowCount(), 2);
}

TEST(HistoryWindow, TheMenuAndADoubleClickOpenTheView) {
    WindowRig rig("[COMMON]\nVER=EN\n");
    rig.config->SetLanguage(common::Lang::En);
    const std::string mac = "02:00:0a:00:00:07";
    {
        farm_history::HistoryStore store;
        // The window reads history.db from the rig's folder. The real clock is used because the
        // window's view is not given a fixed now, and a scan 60 s old sits inside its default
        // period.
        ASSERT_TRUE(store.OpenForWriting(rig.folder.File("history.db"), 90, farm_history::UnixNow()).ok());
        farm_history::ScanRecord scan;
        scan.ended = farm_history::UnixNow() - 60;
        ASSERT_TRUE(
            store.RecordScan(scan, {{"02:00:0A:00:00:07", "10.0.0.7", MinerClass::Normal, "", 60.0, 4321}}, All, 80)
                .ok);
    }
    rig.table().AppendRow(gui_test::MakeRow({{farm::kColIp, "10.0.0.7"}, {farm::kColMac, mac}}));
    // This second row has no MAC. Sync is needed so the list view gets rows for what was appended.
    rig.table().AppendRow(gui_test::MakeRow({{farm::kColIp, "10.0.0.8"}}));
    rig.window->model().Sync();

    QString title;
    int rows = -1;
    std::vector<QPointF> points;
    // Records what the opened view showed and then closes it, for both ways of opening it.
    auto look = [&](QWidget* w) {
        if (auto* view = qobject_cast<farm_ui::CDlgHistory*>(w)) {
            title = view->windowTitle();
            rows = view->eventsTable()->rowCount();
            points = PointsOf(view->chart(), farm_ui::kHashrateSeries);
        }
        w->close();
    };
    {
        ModalDriver driver(ModalDriver::kNextOnly, look);
        rig.window->OnMenuCommand(farm_ui::kCmdHistory);
        ASSERT_TRUE(driver.seen());
    }
    EXPECT_EQ(title, QStringLiteral("History"));
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(points.size(), 1u);

    {
        ModalDriver driver(ModalDriver::kNextOnly, look);
        // Column 1 of the first row is scrolled into view so that its visualRect lies in the
        // viewport.
        rig.list().scrollTo(rig.window->model().index(0, 1));
        const QRect r = rig.list().visualRect(rig.window->model().index(0, 1));
        // As a mouse sends it: a click, then the second press that makes it a double-click.
        QTest::mouseClick(rig.list().viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(rig.list().viewport(), Qt::LeftButton, {}, r.center());
        // The menu command above is checked with seen() right after the call returns, whereas this
        // check goes through WaitSeen after the double-click.
        ASSERT_TRUE(driver.WaitSeen());
    }
    // The miner view's title joins the row's IP and its MAC as the row holds it.
    EXPECT_EQ(title, QStringLiteral("History - 10.0.0.7 02:00:0a:00:00:07"));
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].y(), 4321.0);
}

}  // namespace
