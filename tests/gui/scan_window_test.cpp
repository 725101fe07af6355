// The main window driving a scan of a simulated farm on loopback.
#include <QComboBox>
#include <QProgressBar>

#include "farm/core/classify.h"
#include "sim/farm.h"
#include "sim/farm_file.h"
#include "support/painted_cell.h"
#include "support/window_harness.h"

namespace {

using gui_test::Find;
using gui_test::WindowRig;

// Nine boards: healthy ones still aging, one far below its floor, one aged long enough to be
// graded, one with a chain missing. Three addresses of the range hold nothing. Two boards of
// other models sit in a range of their own, for the model filter.
constexpr const char* kFarm =
    "127.61.0.1-6 model=QV-J3\n"
    "127.61.0.7 model=QV-J3 ghs=1000\n"
    "127.61.0.8 model=QV-J3 elapsed=30000\n"
    "127.61.0.9 model=QV-J3 chains=2\n"
    "127.61.1.1 model=QV-P3\n"
    "127.61.1.2 model=QV-W3\n";

// Fixture that brings up one simulated farm per test from kFarm and builds config text that points
// the window at that farm's ports.
class ScanWindow : public ::testing::Test {
protected:
    // ParseFarmDescription turns kFarm's lines into board specs, AddBoards adds them to the farm,
    // and Start brings it up. A failure at either step ends the test with the error text.
    void SetUp() override {
        std::vector<sim::BoardSpec> specs;
        std::string error;
        ASSERT_TRUE(sim::ParseFarmDescription(kFarm, specs, error)) << error;
        sim::AddBoards(farm_, specs);
        ASSERT_TRUE(farm_.Start(error)) << error;
    }

    // LISTENPORT and SVCPORT are taken from the running farm, so Config is usable only after
    // SetUp. `ranges` is appended under [VLAN] unchanged, so it must carry its own COUNT and
    // per-index keys.
    std::string Config(const std::string& ranges) const {
        return "[COMMON]\nSHOWDEBUG=1\nLISTENPORT=" + std::to_string(farm_.ports().api) +
               "\n[NET]\nSVCPORT=" + std::to_string(farm_.ports().svc) + "\n[VLAN]\n" + ranges;
    }

    // Returns the model row whose IP column equals ip, or -1 when no listed board has that
    // address. If an address appears twice, the first match wins.
    static int RowOf(WindowRig& rig, const std::string& ip) {
        const auto ips = rig.Column(farm::kColIp);
        for (std::size_t i = 0; i < ips.size(); ++i) {
            if (ips[i] == ip) return static_cast<int>(i);
        }
        return -1;
    }

    // Reads the colour the model gives for BackgroundRole. A cell with no background yields an
    // invalid QColor, which compares unequal to every colour checked below.
    static QColor Background(WindowRig& rig, int row, int column) {
        auto& m = rig.window->model();
        return m.data(m.index(row, column), Qt::BackgroundRole).value<QColor>();
    }

    // Built with FarmOptions::Hermetic() and destroyed with the fixture after each test.
    sim::Farm farm_{sim::FarmOptions::Hermetic()};
};

TEST_F(ScanWindow, ScanFillsTheListWithColoursAndCounts) {
    // Range 0 covers .1 to .12, which holds the nine QV-J3 boards plus three empty addresses.
    // Range 1 is unchecked and must not be touched.
    WindowRig rig(
        Config("COUNT=2\nVLANRANGE0=127.61.0.1-12\nVLANREMARK0=rack\nVLANCHECK0=1\n"
               "VLANRANGE1=127.62.0.1-254\nVLANREMARK1=unchecked\nVLANCHECK1=0\n"));
    auto* scan = Find<QPushButton>(*rig.window, "scanButton");
    ASSERT_NE(scan, nullptr);
    QTest::mouseClick(scan, Qt::LeftButton);
    // While a scan runs the button shows its stop label, checked right after the click.
    EXPECT_EQ(scan->text(), QString::fromUtf8("停止扫描"));
    // The scan counts as over only once scanning() is false and the button is enabled again; both
    // are awaited before the list is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.window->scanning() && scan->isEnabled(); }, 30000));
    gui_test::Settle();

    // Nine rows, one for each board at .1 to .9; the empty addresses .10 to .12 add none.
    EXPECT_EQ(rig.window->model().rowCount(), 9);
    EXPECT_EQ(scan->text(), QString::fromUtf8("开始扫描"));
    EXPECT_EQ(Find<QProgressBar>(*rig.window, "progressBar")->value(), 100);

    const farm::ListCounters& c = rig.window->counters();
    EXPECT_EQ(c.total, 9);
    // The board at .7 reports 1000, far below its floor, so at least one board is low. The three
    // groups must add up to all nine boards.
    EXPECT_GE(c.low, 1);
    EXPECT_EQ(c.normal + c.low + c.offline, 9);
    // CountLabels formats the same counters for Chinese, so the window's labels are compared with
    // computed text rather than fixed strings.
    const auto labels = farm::CountLabels(c, common::Lang::Cn);
    EXPECT_EQ(rig.Text("totalLabel").toStdString(), labels[0]);
    EXPECT_EQ(rig.Text("normalBox").toStdString(), labels[1]);
    EXPECT_EQ(rig.Text("lowBox").toStdString(), labels[2]);
    EXPECT_EQ(rig.Text("offlineBox").toStdString(), labels[3]);

    const int low = RowOf(rig, "127.61.0.7");
    const int aged = RowOf(rig, "127.61.0.8");
    const int healthy = RowOf(rig, "127.61.0.1");
    ASSERT_GE(low, 0);
    ASSERT_GE(aged, 0);
    ASSERT_GE(healthy, 0);
    // Low hashrate is painted red, the aged board's aging status green, and a healthy board's
    // hashrate gets the 255,255,240 background.
    EXPECT_EQ(Background(rig, low, farm::kColHashrate), QColor(255, 0, 0));
    EXPECT_EQ(Background(rig, aged, farm::kColAgingStat), QColor(0, 255, 0));
    EXPECT_EQ(Background(rig, healthy, farm::kColHashrate), QColor(255, 255, 240));
    // What the list painted, not only what the model says.
    EXPECT_EQ(gui_test::PaintedBackground(rig.list(), low, farm::kColHashrate), QColor(255, 0, 0));
    EXPECT_EQ(gui_test::PaintedBackground(rig.list(), aged, farm::kColAgingStat), QColor(0, 255, 0));
    EXPECT_EQ(gui_test::PaintedBackground(rig.list(), healthy, farm::kColHashrate), QColor(255, 255, 240));

    // The operation log names each range it scans and the total it found. The unchecked 127.62.0
    // range must not appear.
    const QString log = rig.OperationText();
    EXPECT_TRUE(log.contains(QString::fromUtf8("扫描127.61.0.1-12"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("127.62.0"))) << "an unchecked range was scanned";
    EXPECT_TRUE(log.contains(QString::fromUtf8("共扫描到9个设备"))) << log.toStdString();
}

TEST_F(ScanWindow, StopDuringAScanKeepsWhatTheRangeFound) {
    // Three checked ranges. The scan is stopped during the first, so the other two are never
    // reached.
    WindowRig rig(
        Config("COUNT=3\nVLANRANGE0=127.61.0.1-12\nVLANCHECK0=1\n"
               "VLANRANGE1=127.63.0.1-20\nVLANCHECK1=1\nVLANRANGE2=127.64.0.1-20\nVLANCHECK2=1\n"));
    auto* scan = Find<QPushButton>(*rig.window, "scanButton");
    QTest::mouseClick(scan, Qt::LeftButton);
    // Stop once the first range is under way.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return rig.OperationText().contains(QString::fromUtf8("扫描127.61.0.1-12")); }, 10000));
    // A second click on the same button stops the scan, and the label turns back to the start text
    // at once.
    QTest::mouseClick(scan, Qt::LeftButton);
    EXPECT_EQ(scan->text(), QString::fromUtf8("开始扫描"));
    // Stopping does not end the scan instantly, so the test still waits for scanning() to clear
    // and the button to come back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.window->scanning() && scan->isEnabled(); }, 30000));
    gui_test::Settle();
    const QString log = rig.OperationText();
    // The nine boards found by the first range stay listed after the stop. The log and debug text
    // are printed only on failure.
    EXPECT_EQ(rig.window->model().rowCount(), 9) << log.toStdString() << rig.DebugText().toStdString();
    // The second range never started, so none of its addresses show up.
    EXPECT_FALSE(log.contains(QStringLiteral("127.63.0"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QString::fromUtf8("共扫描到9个设备"))) << log.toStdString();
}

TEST_F(ScanWindow, ModelFilterKeepsOtherModelsOut) {
    WindowRig rig(Config("COUNT=2\nVLANRANGE0=127.61.0.1-12\nVLANCHECK0=1\nVLANRANGE1=127.61.1.1-3\nVLANCHECK1=1\n"));
    auto* filter = Find<QComboBox>(*rig.window, "modelFilter");
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->currentText(), QStringLiteral("ALL"));
    // Each case picks a filter entry and lists the IPs expected after a full scan with that
    // filter.
    struct Case {
        const char* model;
        std::vector<std::string> ips;  // in address order
    } cases[] = {
        {"QV-P3", {"127.61.1.1"}},
        {"QV-J3",
         {"127.61.0.1", "127.61.0.2", "127.61.0.3", "127.61.0.4", "127.61.0.5", "127.61.0.6", "127.61.0.7",
          "127.61.0.8", "127.61.0.9"}},
        {"ALL",
         {"127.61.0.1", "127.61.0.2", "127.61.0.3", "127.61.0.4", "127.61.0.5", "127.61.0.6", "127.61.0.7",
          "127.61.0.8", "127.61.0.9", "127.61.1.1", "127.61.1.2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        // findText gives -1 for an entry that is not there, which the ASSERT catches.
        const int entry = filter->findText(QString::fromLatin1(c.model));
        ASSERT_GE(entry, 0);
        filter->setCurrentIndex(entry);
        // OnScanButton is called directly, and each case rescans under the newly chosen filter
        // before the rows are compared.
        rig.window->OnScanButton();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.window->scanning(); }, 30000));
        gui_test::Settle();
        std::vector<std::string> ips = rig.Column(farm::kColIp);
        // String order matches address order here, since every last part is a single digit and
        // 127.61.0 sorts before 127.61.1.
        std::sort(ips.begin(), ips.end());
        EXPECT_EQ(ips, c.ips);
    }
}

}  // namespace
