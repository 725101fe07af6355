// Scoutrel's window with several boards on the bench: an EEPROM write goes to the board the
// operator picked whatever the list does meanwhile, and a report counts only from the board
// that was asked, for the request that is pending. Reports a board did not owe (another
// board's, a stray host's, an unsolicited one) and floods of them leave the results alone.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QTableView>

#include "common/unique_fd.h"
#include "station/core/e2_serial.h"
#include "support/station_rig.h"

namespace {

using gui_test::Board;
using gui_test::kWaitMs;
using gui_test::StationRig;
using station::kColIp;
using station::kColMac;

const char* kFactory = "[COMMON]\nTOOLTYPE=0\nLISTEN=1\n";

// A peer on the bench that sends the station a datagram of its own making from `source`.
void SendFrom(const std::string& source, uint16_t port, const devlink::Bytes& bytes) {
    common::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(fd);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    ASSERT_EQ(::sendto(fd.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(bytes.size()));
}

int RowOf(StationRig& rig, const std::string& mac) {
    for (int r = 0; r < rig.window().model().rowCount(); ++r) {
        if (rig.Cell(r, kColMac) == mac) return r;
    }
    return -1;
}

std::string SelectedMac(StationRig& rig) {
    const std::vector<int> rows = rig.window().SelectedRows();
    return rows.size() == 1 ? rig.Cell(rows.front(), kColMac) : std::string();
}

bool Wrote(StationRig& rig, const std::string& ip) { return rig.boards->E2(ip).size == 40u; }

TEST(StationRightBoard, SortThenWriteGoesToTheSelectedBoard) {
    StationRig rig(kFactory, {{"127.0.21.9", Board("0011223321A1")},
                              {"127.0.21.10", Board("0011223321A2")},
                              {"127.0.21.200", Board("0011223321A3")}});
    ASSERT_TRUE(rig.Search(3));
    rig.window().SelectRow(RowOf(rig, "0011223321A1"));
    ASSERT_EQ(SelectedMac(rig), "0011223321A1");
    // Each sort moves the picked board to another row; the selection goes with it.
    for (int column : {kColIp, kColIp, station::kColRunTime, station::kColHostName}) {
        rig.window().OnColumnClicked(column);
        EXPECT_EQ(SelectedMac(rig), "0011223321A1") << column;
    }
    rig.window().OnColumnClicked(kColIp);  // 127.0.21.200 first: the picked board no longer in row 0
    ASSERT_NE(RowOf(rig, "0011223321A1"), 0);
    rig.window().OnE2(station::E2Action::Write);
    ASSERT_TRUE(rig.WaitLog(QStringLiteral("读E2成功")));
    ASSERT_TRUE(rig.session().WaitOperationsDone(std::chrono::seconds(10)));
    EXPECT_TRUE(Wrote(rig, "127.0.21.9"));
    EXPECT_FALSE(Wrote(rig, "127.0.21.10"));
    EXPECT_FALSE(Wrote(rig, "127.0.21.200"));
}

TEST(StationRightBoard, StrayReplyInFactoryModeKeepsTheOperatorsBoard) {
    StationRig rig(kFactory, {{"127.0.22.2", Board("0011223322B1")}, {"127.0.22.3", Board("0011223322B2")}});
    ASSERT_TRUE(rig.Search(2));
    const int picked = RowOf(rig, "0011223322B2");
    rig.window().SelectRow(picked);
    // Replies and announcements of both boards between the click and the write.
    const uint64_t before = rig.session().link().dispatcher()->dispatched();
    for (const char* ip : {"127.0.22.2", "127.0.22.3", "127.0.22.2"})
        ASSERT_TRUE(rig.boards->Announce(ip, "", "127.0.0.1"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return rig.session().link().dispatcher()->dispatched() >= before + 3; }, kWaitMs));
    gui_test::Settle();
    EXPECT_EQ(SelectedMac(rig), "0011223322B2");
    rig.window().OnE2(station::E2Action::Write);
    ASSERT_TRUE(rig.WaitLog(QStringLiteral("读E2成功")));
    EXPECT_TRUE(Wrote(rig, "127.0.22.3"));
    EXPECT_FALSE(Wrote(rig, "127.0.22.2"));

    // With nothing selected the first board is still taken for the operator.
    rig.window().list().selectionModel()->clearSelection();
    ASSERT_TRUE(rig.boards->Announce("127.0.22.3", "", "127.0.0.1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.window().SelectedRows() == std::vector<int>{0}; }, kWaitMs));
}

TEST(StationRightBoard, ReportsFromAnotherBoardChangeNoResult) {
    sim::MgmtProfile a = Board("0011223323C1");
    a.silentCodes = {devlink::CMD_WriteE2, devlink::CMD_BoardTest};
    sim::MgmtProfile b = Board("0011223323C2");
    b.boardTest = {1, 0x1387, 126, 0, 45.5f, 1};
    StationRig rig("[COMMON]\nTOOLTYPE=0\nLISTEN=1\n[1387]\nCOUNT=1\nDEV0=126\n",
                   {{"127.0.23.2", a}, {"127.0.23.3", b}});
    ASSERT_TRUE(rig.Search(2));
    const uint16_t port = rig.session().link().listenerPort();
    rig.window().SelectRow(RowOf(rig, "0011223323C1"));

    // A is written and stays silent; B's own answer and a report naming A from B's address
    // arrive while the write waits.
    rig.window().OnE2(station::E2Action::Write);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.session().state().operations > 0; }, kWaitMs));
    ASSERT_TRUE(rig.session().link().sender().SendWriteE2("0011223323C2", devlink::E2Block{}));
    SendFrom("127.0.23.3", port, devlink::BuildReport("0011223323C1", devlink::CMD_WriteE2, 0));
    ASSERT_TRUE(rig.WaitLog(QStringLiteral("为127.0.23.2写E2超时")));
    ASSERT_TRUE(rig.session().WaitOperationsDone(std::chrono::seconds(10)));
    const QString log = rig.Log();
    EXPECT_FALSE(log.contains(QStringLiteral("写E2成功")));
    EXPECT_EQ(log.count(QStringLiteral("忽略非预期的报告：命令9")), 2) << log.toStdString();
    for (const auto& r : rig.boards->Received("127.0.23.2")) EXPECT_NE(r.code, devlink::CMD_ReadE2);

    // The board test of A: B's report and one from a host that is no board leave it pending.
    rig.window().OnBoardTest();
    EXPECT_FALSE(rig.Enabled("boardTestButton"));
    ASSERT_TRUE(rig.session().link().sender().SendCommand("0011223323C2", devlink::CMD_BoardTest));
    devlink::BoardTestResult good{1, 0x1387, 126, 0, 45.5f, 1};
    SendFrom("127.0.23.77", port, devlink::BuildBoardTestReport("0011223323C1", good));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return rig.Log().count(QStringLiteral("忽略非预期的报告：命令11")) == 2; }, kWaitMs));
    EXPECT_FALSE(rig.Log().contains(QStringLiteral("单板连通性测试成功")));
    EXPECT_FALSE(rig.Enabled("boardTestButton"));
    // A's own answer from A's address ends it.
    SendFrom("127.0.23.2", port, devlink::BuildBoardTestReport("0011223323C1", good));
    ASSERT_TRUE(rig.WaitLog(QStringLiteral("单板连通性测试成功")));
    EXPECT_TRUE(rig.Enabled("boardTestButton"));
}

TEST(StationRightBoard, UnsolicitedReportsLogNoSuccessAndStartNothing) {
    StationRig rig(kFactory, {{"127.0.24.2", Board("0011223324D1")}});
    ASSERT_TRUE(rig.Search(1));
    const uint16_t port = rig.session().link().listenerPort();
    devlink::E2Block block;
    block.size = 40;
    for (int i = 0; i < 3; ++i) {
        SendFrom("127.0.24.2", port, devlink::BuildReport("0011223324D1", devlink::CMD_WriteE2, 0));
        SendFrom("127.0.24.2", port, devlink::BuildReadE2Report("0011223324D1", 0, block));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.Log().count(QStringLiteral("忽略非预期的报告")) == 6; }, kWaitMs));
    QTest::qWait(300);
    const QString log = rig.Log();
    EXPECT_FALSE(log.contains(QStringLiteral("写E2成功")));
    EXPECT_FALSE(log.contains(QStringLiteral("读E2")));
    EXPECT_EQ(rig.session().state().operations, 0);
    for (const auto& r : rig.boards->Received("127.0.24.2")) EXPECT_NE(r.code, devlink::CMD_ReadE2);
}

TEST(StationRightBoard, ReportFloodLeavesTheWindowAnswering) {
    StationRig rig(kFactory, {{"127.0.25.2", Board("0011223325E1")}});
    ASSERT_TRUE(rig.Search(1));
    const uint16_t port = rig.session().link().listenerPort();
    const devlink::Bytes report = devlink::BuildTextReport("0011223325E1", devlink::CMD_EXECUTE, 0,
                                                           std::string(400, 'x') + "\n" + std::string(400, 'y'));
    const devlink::DatagramDispatcher& dispatcher = *rig.session().link().dispatcher();
    const uint64_t before = dispatcher.dispatched();
    constexpr int kReports = 20000;
    for (int i = 0; i < kReports; ++i) {
        SendFrom("127.0.25.2", port, report);
        // The listener's queue holds 256 datagrams: the flood goes as fast as the station
        // takes it.
        if (i % 100 == 99) {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return dispatcher.dispatched() - before >= static_cast<uint64_t>(i + 1); }, kWaitMs))
                << i;
        }
    }
    // The window takes every queued line and still answers at once.
    bool answered = false;
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(0, &rig.window(), [&] { answered = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 1000)) << clock.elapsed();
    rig.window().logPane().Flush();
    EXPECT_LE(rig.window().logPane().document()->blockCount(), station_ui::kMaxStationLogLines + 1);
    EXPECT_TRUE(rig.window().logPane().toPlainText().endsWith(QString(400, QLatin1Char('y')) + "\n"));
}

TEST(StationRightBoard, AnEepromOperationThatCannotStartSaysSo) {
    StationRig rig(kFactory, {{"127.0.26.2", Board("0011223326F1")}});
    ASSERT_TRUE(rig.Search(1));
    rig.session().Shutdown();  // no operation starts any more
    rig.window().OnE2(station::E2Action::Write);
    auto caption = [&] { return rig.window().findChild<QAbstractButton*>(QStringLiteral("updateAllButton"))->text(); };
    EXPECT_EQ(caption(), QStringLiteral("创建写E2线程失败！"));
    rig.window().OnE2(station::E2Action::Erase);
    EXPECT_EQ(caption(), QStringLiteral("创建擦除E2线程失败！"));
    EXPECT_FALSE(Wrote(rig, "127.0.26.2"));
}

}  // namespace
