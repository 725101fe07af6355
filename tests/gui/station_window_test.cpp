// Scoutrel's window against simulated boards: the list filled by searches, the station
// modes, the board and port tests, and the serial code in the EEPROM.
#include <QCheckBox>
#include <QTableView>

#include "common/text_codec.h"
#include "station/core/e2_serial.h"
#include "support/station_rig.h"

namespace {

using gui_test::Board;
using gui_test::kWaitMs;
using gui_test::ModalDriver;
using gui_test::StationRig;
using station::kColHostName;
using station::kColIp;
using station::kColRunTime;

// The factory mode hears replies only with LISTEN set.
const char* kFactory = "[COMMON]\nTOOLTYPE=0\nLISTEN=1\n";
// Tool type 2 shows the set-IP, upgrade and monitor controls and hides the serial and port-test
// ones.
const char* kService = "[COMMON]\nTOOLTYPE=2\n";
// The exact colours the log pane must use for failure (red) and success (green) lines.
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 200, 0);

TEST(StationWindow, SearchListsEveryBoardOnceWithTheStationsTexts) {
    sim::MgmtProfile a = Board("0011223344A1"), b = Board("0011223344A2"), c = Board("0011223344A3");
    // 59, 3600 and 90061 seconds cover the seconds-only, hour and day formats: 90061 is 1 day, 1
    // hour, 1 minute and 1 second.
    a.runSeconds = 59;
    b.runSeconds = 3600;
    // Board B's host name comes with a byte-order mark, which must not appear in the cell.
    b.hostNameBom = true;
    b.hostName = "bom-host";
    c.runSeconds = 90061;
    // The twin repeats A's MAC, so four answering addresses give three rows.
    sim::MgmtProfile twin = a;  // the same board under a second address
    StationRig rig(kService, {{"127.0.7.2", a}, {"127.0.7.3", b}, {"127.0.7.4", c}, {"127.0.7.5", twin}});
    // Search(3) waits for three rows even though four addresses answer.
    ASSERT_TRUE(rig.Search(3));
    std::map<std::string, int> rowOf;
    // Rows are keyed by MAC because their order after the search is not fixed.
    for (int r = 0; r < 3; ++r) rowOf[rig.Cell(r, station::kColMac)] = r;
    EXPECT_EQ(rig.Cell(rowOf["0011223344A1"], kColRunTime), "59秒");
    EXPECT_EQ(rig.Cell(rowOf["0011223344A2"], kColRunTime), "1时00分00秒");
    EXPECT_EQ(rig.Cell(rowOf["0011223344A3"], kColRunTime), "1天01时01分01秒");
    EXPECT_EQ(rig.Cell(rowOf["0011223344A2"], kColHostName), "bom-host");

    // The later reply of a known MAC updates its row.
    ASSERT_TRUE(rig.boards->Announce("127.0.7.5", ""));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.Cell(rowOf["0011223344A1"], kColIp) == "127.0.7.5"; }, 5000));
    EXPECT_EQ(rig.window().model().rowCount(), 3);
    // New rows carry the version line of the board's management service.
    EXPECT_TRUE(rig.Log().contains(QStringLiteral("Device 127.0.7.3 server version 1.2.3")));

    // After a switch to English, new run times are written in English; the titles follow.
    rig.window().SwitchLanguage(common::Lang::En);
    // English is saved as LANG=0.
    EXPECT_EQ(gui_test::ReadKey(rig.folder.File("config.ini"), "COMMON", "LANG"), "0");
    // Header titles switch language at once, before any new search.
    EXPECT_EQ(rig.window().model().headerData(kColHostName, Qt::Horizontal, Qt::DisplayRole).toString(), "HostName");
    // Only rows written after the switch use English, so a fresh search refreshes them.
    ASSERT_TRUE(rig.Search(3));
    // Any row may hold board C after the search, so the loop accepts any row showing 90061 seconds
    // as 1D01H01M01S.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (int r = 0; r < 3; ++r) {
                if (rig.Cell(r, kColRunTime) == "1D01H01M01S") return true;
            }
            return false;
        },
        5000));
}

TEST(StationWindow, OnlyAddressRunTimeAndHostNameSort) {
    sim::MgmtProfile a = Board("0011223344B1"), b = Board("0011223344B2"), c = Board("0011223344B3");
    a.hostName = "alpha";
    b.hostName = "Charlie";
    c.hostName = "bravo";
    a.runSeconds = 59;
    b.runSeconds = 90061;
    // C's 3000 seconds print as 50 minutes, which the run-time sort below places between the other
    // two.
    c.runSeconds = 3000;
    StationRig rig(kService, {{"127.0.8.9", a}, {"127.0.8.10", b}, {"127.0.8.200", c}});
    ASSERT_TRUE(rig.Search(3));
    auto column = [&](int col) {
        std::vector<std::string> v;
        for (int r = 0; r < 3; ++r) v.push_back(rig.Cell(r, col));
        return v;
    };
    const auto before = column(kColIp);
    // Temperature is not a sortable column: the click leaves the order unchanged.
    rig.window().OnColumnClicked(station::kColTemperature);
    EXPECT_EQ(column(kColIp), before);
    // The last octet is compared as a number: 200, then 10, then 9. As plain text, 9 would sort
    // above both.
    rig.window().OnColumnClicked(kColIp);  // high last octets first
    EXPECT_EQ(column(kColIp), (std::vector<std::string>{"127.0.8.200", "127.0.8.10", "127.0.8.9"}));
    // A second click on the same column reverses its order.
    rig.window().OnColumnClicked(kColIp);
    EXPECT_EQ(column(kColIp), (std::vector<std::string>{"127.0.8.9", "127.0.8.10", "127.0.8.200"}));
    rig.window().OnColumnClicked(kColHostName);  // Z to A, whatever the case
    // Charlie ahead of bravo shows the comparison ignores case: c, b, a.
    EXPECT_EQ(column(kColHostName), (std::vector<std::string>{"Charlie", "bravo", "alpha"}));
    // By length the three texts have 11, 6 and 3 characters, which gives this order.
    rig.window().OnColumnClicked(kColRunTime);  // longest text first
    EXPECT_EQ(column(kColRunTime), (std::vector<std::string>{"1天01时01分01秒", "50分00秒", "59秒"}));
}

TEST(StationWindow, ModesShowTheirControls) {
    // A configuration with the widget names that must be visible and the ones that must be hidden
    // under it.
    struct Case {
        const char* config;
        std::vector<const char*> shown;
        std::vector<const char*> hidden;
    };
    // The first case is the factory mode with its code fields, E2 and test buttons. The second is
    // the service mode with its set-IP, upgrade and monitor controls.
    const Case cases[] = {
        {kFactory,
         {"searchButton", "uartTestButton", "portIndicator1", "portIndicator3", "busyAnimation", "deviceList",
          "logPane", "qrField", "barcodeField", "writeE2Button", "readE2Button", "miniTestButton", "boardTestButton",
          "rkTestButton", "hashrateButton"},
         {"setIpButton", "updateAllButton", "execButton", "restartButton", "rebootButton", "blinkButton", "poolButton",
          "firstMinerButton", "tempButton", "minerCmdButton", "ledTestButton", "portIndicator4", "portIndicator5",
          "eraseE2Button", "searchAccountButton", "monitorPanel"}},
        {kService,
         {"searchButton", "setIpButton", "updateAllButton", "execButton", "restartButton", "blinkButton", "poolButton",
          "tempButton", "minerCmdButton", "writeE2Button", "monitorPanel", "languageBox", "macField"},
         {"ledTestButton", "serialGroup", "uartTestButton", "portIndicator1", "eraseE2Button", "searchAccountButton",
          "intervalField", "netmaskField"}},
    };
    for (const auto& c : cases) {
        // No boards are needed: visibility depends only on the configuration.
        StationRig rig(c.config, {});
        for (const char* name : c.shown) EXPECT_TRUE(rig.Visible(name)) << c.config << name;
        for (const char* name : c.hidden) EXPECT_FALSE(rig.Visible(name)) << c.config << name;
        // With no package chosen, the selected-upgrade button is disabled in both modes.
        EXPECT_FALSE(rig.Enabled("updateSelectedButton"));
        // Both code fields start with the same default values in either mode.
        EXPECT_EQ(rig.Field("qrField")->text(), "RQZ015554400147");
        EXPECT_EQ(rig.Field("barcodeField")->text(), "TNBNEUL7011BIN40325-94");
    }
}

TEST(StationWindow, SerialTestShowsTheWorkingPortsAndLateReportsOnlyTheIndicators) {
    sim::MgmtProfile a = Board("0011223344C1");
    // Mask 0x07 sets bits 0 to 2, so ports 0, 1 and 2 are good and ports 3 and 4 are not, and the
    // log counts three.
    a.uartMask = 0x07;
    StationRig rig(kFactory, {{"127.0.9.2", a}});
    // The serial test button is disabled until a search has listed a board.
    EXPECT_FALSE(rig.Enabled("uartTestButton"));
    ASSERT_TRUE(rig.Search(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.Enabled("uartTestButton"); }, 5000));
    rig.window().OnUartTest();
    ASSERT_TRUE(rig.WaitLog(QStringLiteral("串口测试结束3个串口正常")));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(rig.window().port(i).good(), i < 3) << i;
    EXPECT_TRUE(rig.Enabled("uartTestButton"));
    // The busy animation stops once the result is in.
    EXPECT_FALSE(rig.window().busyAnimation().running());

    // A board that stays silent: the time-out re-enables the button with its message.
    rig.boards->UpdateBoard("127.0.9.2", [](sim::MgmtProfile& p) { p.silentCodes.insert(devlink::CMD_UARTTest); });
    ModalDriver answer(ModalDriver::kNextOnly, ModalDriver::CloseBox());
    rig.window().OnUartTest();
    EXPECT_FALSE(rig.Enabled("uartTestButton"));
    // Up to 15 seconds are allowed for the time-out box.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.seen(); }, 15000));
    EXPECT_EQ(answer.text(), "串口测试失败，重新搜索设备确认设备是否仍在线！");
    EXPECT_TRUE(rig.Enabled("uartTestButton"));

    // Its report after the time-out: every indicator follows the mask, nothing is logged.
    rig.boards->UpdateBoard("127.0.9.2", [](sim::MgmtProfile& p) {
        p.silentCodes.clear();
        // 0x1F sets all five bits, so every indicator is expected to turn good.
        p.uartMask = 0x1F;
    });
    const QString logBefore = rig.Log();
    // The request goes through the link's sender, not the window, so no test is pending in the
    // window when the report arrives.
    ASSERT_TRUE(rig.session().link().sender().SendCommand("0011223344C1", devlink::CMD_UARTTest));
    // Port 3 was bad under the old mask, so its turning good shows the report has been applied.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.window().port(3).good(); }, kWaitMs));
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(rig.window().port(i).good()) << i;
    EXPECT_EQ(rig.Log(), logBefore);
}

TEST(StationWindow, MiniAndRkReportsAreWordedByTheirFlags) {
    sim::MgmtProfile a = Board("0011223344D1");
    // The third value is logged as the chip count and the fourth as the first abnormal chip's
    // position.
    a.miniTest = {1, 0xFF, 72, 0};
    a.rkTest = {0, 0x00, 9, 0};
    StationRig rig(kFactory, {{"127.0.10.2", a}});
    ASSERT_TRUE(rig.Search(1));
    // The flag tests act on the selected board, so row 0 is selected first.
    rig.window().SelectRow(0);
    rig.window().OnFlagTest(station::StationTest::Mini);
    ASSERT_TRUE(rig.WaitLog(QStringLiteral("芯片数量72")));
    // On success the lines are the result word, then the chip count, each ending in a newline.
    EXPECT_TRUE(rig.Log().contains(QStringLiteral("测试成功\n芯片数量72\n")));
    EXPECT_EQ(rig.window().logPane().ColorOf(QStringLiteral("测试成功")), kGreen);
    EXPECT_TRUE(rig.Enabled("miniTestButton"));

    // 0xFD clears only bit 1 of 0xFF, and the log gains exactly one fault line before the count of
    // 70 and position 5.
    rig.boards->UpdateBoard("127.0.10.2", [](sim::MgmtProfile& p) { p.miniTest = {1, 0xFD, 70, 5}; });
    rig.window().OnFlagTest(station::StationTest::Mini);
    ASSERT_TRUE(rig.WaitLog(QStringLiteral("第一个异常芯片位置5")));
    EXPECT_TRUE(rig.Log().contains(QStringLiteral("测试异常\nchip通信异常\n芯片数量70\n第一个异常芯片位置5\n")));
    EXPECT_EQ(rig.window().logPane().ColorOf(QStringLiteral("测试异常")), kRed);

    rig.window().OnFlagTest(station::StationTest::Rk);
    ASSERT_TRUE(rig.WaitLog(QStringLiteral("芯片数量9")));
    // With flags 0x00 every bit is clear, so all eight fault lines appear in this order, followed
    // by the count of 9.
    EXPECT_TRUE(rig.Log().contains(QStringLiteral(
        "测试失败\n算力板Pow good "
        "pin异常\nchip通信异常\n风扇1异常\n风扇2异常\n温度采集异常\nE2读写异常\n按键1异常\n按键2异常\n芯片数量9\n")));
    EXPECT_EQ(rig.window().logPane().ColorOf(QStringLiteral("按键2异常")), kRed);
}

TEST(StationWindow, BoardTestComparesTheChipCountWithTheExpectedOnes) {
    sim::MgmtProfile a = Board("0011223344E1");
    // Type 0x1387 is logged as 1387 in hex, next to the expected count from the [1387] section in
    // brackets.
    a.boardTest = {1, 0x1387, 126, 0, 45.5f, 1};
    StationRig rig("[COMMON]\nTOOLTYPE=0\nLISTEN=1\n[1387]\nCOUNT=1\nDEV0=126\n", {{"127.0.11.2", a}});
    ASSERT_TRUE(rig.Search(1));
    rig.window().OnBoardTest();  // the only row, nothing selected
    ASSERT_TRUE(rig.WaitLog(QStringLiteral("芯片类型：1387 芯片数量：126[126] 温度：45.50")));
    EXPECT_TRUE(rig.Log().contains(QStringLiteral("单板连通性测试成功")));
    EXPECT_EQ(rig.window().logPane().ColorOf(QStringLiteral("单板连通性测试成功")), kGreen);

    // Counts edited while the station runs are read with the next report.
    gui_test::WriteConfig(rig.folder.File("config.ini"),
                          "[COMMON]\nTOOLTYPE=0\nLISTEN=1\n[1387]\nCOUNT=2\nDEV0=126\nDEV1=114\n");
    // With 120 chips reported, the log line shows 114 in brackets and 121 as the abnormal
    // position, and the result line turns red.
    rig.boards->UpdateBoard("127.0.11.2", [](sim::MgmtProfile& p) { p.boardTest.chipCount = 120; });
    rig.window().OnBoardTest();
    ASSERT_TRUE(rig.WaitLog(QStringLiteral("芯片类型：1387 芯片数量：120[114] 异常芯片芯片位置：121 温度：45.50")));
    EXPECT_EQ(rig.window().logPane().ColorOf(QStringLiteral("单板连通性测试异常")), kRed);
    // Result lines go to log.txt; the detail lines do not.
    std::string logTxt;
    // log.txt ends its lines with CRLF, so both result lines are searched for as one CRLF-joined
    // block.
    ASSERT_TRUE(common::ReadTextFile(rig.folder.File("log.txt"), logTxt));
    EXPECT_NE(logTxt.find("单板连通性测试成功\r\n单板连通性测试异常\r\n"), std::string::npos) << logTxt;
}

TEST(StationWindow, WriteE2StoresTheSerialCodeAndReadsItBack) {
    sim::MgmtProfile a = Board("0011223344F1");
    StationRig rig(kFactory, {{"127.0.12.2", a}});
    ASSERT_TRUE(rig.Search(1));

    // A blank EEPROM reads as empty.
    rig.window().OnE2(station::E2Action::Read);
    ASSERT_TRUE(rig.WaitLog(QStringLiteral("读E2内容为空")));

    rig.window().OnE2(station::E2Action::Write);  // the start values
    ASSERT_TRUE(rig.WaitLog(QStringLiteral("读E2成功")));
    const QString log = rig.Log();
    // The log pairs the QR and barcode texts before the written serial, and then shows the serial
    // read back.
    EXPECT_TRUE(log.contains(QStringLiteral("RQZ015554400147 TNBNEUL7011BIN40325-94 [")));
    EXPECT_TRUE(log.contains(QStringLiteral("]写E2成功\n40014770114032594 [")));
    devlink::E2Block stored = rig.boards->E2("127.0.12.2");
    EXPECT_EQ(stored.size, 40u);
    // The 40-byte block starts with 400147 (the end of the QR value RQZ015554400147), then nine
    // NUL bytes, then 7011, 40325 and 94 from the barcode, with zeros after.
    const std::string expected = std::string("400147") + std::string(9, '\0') + "7011" + "40325" + "94";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored.data.data()), 40),
              expected + std::string(40 - expected.size(), '\0'));
    // The serial kept by the session is the same digits without the padding: 400147, 7011, 40325,
    // 94.
    EXPECT_EQ(rig.session().e2().lastWritten(), "40014770114032594");

    // HBIN moves the number one place on.
    rig.Field("barcodeField")->setText(QStringLiteral("TNBNEUL7011HBIN40326-7"));
    rig.window().OnE2(station::E2Action::Write);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.session().e2().lastWritten() == "4001477011403267"; }, kWaitMs));
    ASSERT_TRUE(rig.session().WaitOperationsDone(std::chrono::seconds(10)));
    // Offset 19 (6 + 9 + 4) is where 40325 sat in the BIN layout. With HBIN the six bytes there
    // read 40326 followed by 7.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rig.boards->E2("127.0.12.2").data.data()) + 19, 6),
              std::string("403267"));
}

TEST(StationWindow, BadBarcodesAreRefusedAndNothingIsWritten) {
    sim::MgmtProfile a = Board("0011223344F2");
    StationRig rig(kFactory, {{"127.0.13.2", a}});
    ASSERT_TRUE(rig.Search(1));
    // 00325 is refused, and so is 12345 after the dash, for being longer than four characters.
    // Each attempt must end without a write.
    for (const char* barcode : {"TNBNEUL7011BIN00325-94", "TNBNEUL7011BIN40325-12345"}) {
        rig.Field("barcodeField")->setText(QString::fromUtf8(barcode));
        rig.window().OnE2(station::E2Action::Write);
        ASSERT_TRUE(rig.session().WaitOperationsDone(std::chrono::seconds(10)));
    }
    ASSERT_TRUE(rig.WaitLog(QStringLiteral("00325错误\nSN码未写入\n")));
    ASSERT_TRUE(rig.WaitLog(QStringLiteral("一维码工单内容<12345>长度超过4字符请检查\nSN码未写入\n")));
    // Neither attempt may send a write command to the board, and the session keeps no serial.
    for (const auto& r : rig.boards->Received("127.0.13.2")) EXPECT_NE(r.code, devlink::CMD_WriteE2);
    EXPECT_EQ(rig.session().e2().lastWritten(), "");

    // The window's own checks come first, as message boxes.
    rig.Field("barcodeField")->setText(QStringLiteral("RQZ015554400147"));
    ModalDriver answer(ModalDriver::kNextOnly, ModalDriver::CloseBox());
    rig.window().OnE2(station::E2Action::Write);
    EXPECT_TRUE(answer.seen());
    EXPECT_EQ(answer.text(), "二维码和一维码相同请检查");
}

TEST(StationWindow, KeyboardFlowOfTheCodeFields) {
    StationRig rig(kFactory, {});
    rig.window().activateWindow();
    // Keyboard focus needs an active window, so the test waits for activation before any key
    // press.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&rig.window()));
    QLineEdit* qr = rig.Field("qrField");
    QLineEdit* barcode = rig.Field("barcodeField");
    qr->setFocus();
    // Return in the QR field moves focus to the barcode field with its text fully selected, so new
    // input replaces it.
    QTest::keyClick(qr, Qt::Key_Return);
    EXPECT_TRUE(barcode->hasFocus());
    EXPECT_EQ(barcode->selectedText(), barcode->text());
    ModalDriver answer(ModalDriver::kNextOnly, ModalDriver::CloseBox());  // Enter writes: the empty list refuses
    // Return in the barcode field starts a write; with no board listed it is refused with a box.
    QTest::keyClick(barcode, Qt::Key_Return);
    EXPECT_EQ(answer.text(), "无设备无法进行写E2操作");
    // The window may stay inactive after the box on some platforms; its focus widget counts.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.window().focusWidget() == qr; }, 2000));
    // Focus goes back to the QR field with its text fully selected for the next code.
    EXPECT_EQ(qr->selectedText(), qr->text());
}

TEST(StationWindow, LanguageCheckboxSwitchesCaptionsAndAboutShowsTheVersion) {
    StationRig rig(kService, {});
    auto text = [&](const char* name) {
        return rig.window().findChild<QAbstractButton*>(QString::fromLatin1(name))->text();
    };
    EXPECT_EQ(text("searchButton"), "搜索设备");
    QCheckBox* box = rig.window().monitor()->languageBox();
    // The checked box stands for Chinese; unchecking it switches the captions at once and saves
    // LANG=0.
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(box->text(), "Chinese");
    box->setChecked(false);
    EXPECT_EQ(text("searchButton"), "Search");
    EXPECT_EQ(text("writeE2Button"), "WriteE2");
    EXPECT_EQ(text("boardTestButton"), "单板连通测试");  // no English caption
    EXPECT_EQ(gui_test::ReadKey(rig.folder.File("config.ini"), "COMMON", "LANG"), "0");

    QString version;
    // The about box is read for its version label and then closed so the modal call returns.
    ModalDriver answer(ModalDriver::kNextOnly, [&](QWidget* w) {
        if (auto* l = w->findChild<QLabel*>(QStringLiteral("versionLabel"))) version = l->text();
        w->close();
    });
    rig.window().ShowAbout();
    EXPECT_TRUE(version.startsWith(QStringLiteral("Scoutrel 1.")));
}

TEST(StationWindow, ServiceSearchSavesTheMonitorsAddressFilter) {
    sim::MgmtProfile a = Board("0011223344A7"), b = Board("0011223344A8");
    StationRig rig("[COMMON]\nTOOLTYPE=2\nNETMASK=16\nIPBEGIN=10\nIPEND=20\n",
                   {{"127.0.16.15", a}, {"127.0.16.25", b}});
    // Filled from config.ini; a board outside 10..20 is not listed.
    EXPECT_EQ(rig.Field("ipBeginField")->text(), "10");
    ASSERT_TRUE(rig.Search(1));
    EXPECT_EQ(rig.Cell(0, kColIp), "127.0.16.15");
    // Values outside 0..255 mean any; they are written back to the fields and the file.
    rig.Field("netmaskField")->setText(QStringLiteral("300"));
    rig.Field("ipEndField")->setText(QStringLiteral("-5"));
    ASSERT_TRUE(rig.Search(2));
    EXPECT_EQ(rig.Field("netmaskField")->text(), "-1");
    EXPECT_EQ(rig.Field("ipEndField")->text(), "-1");
    EXPECT_EQ(gui_test::ReadKey(rig.folder.File("config.ini"), "COMMON", "NETMASK"), "-1");
    // IPBEGIN was in range and keeps its 10.
    EXPECT_EQ(gui_test::ReadKey(rig.folder.File("config.ini"), "COMMON", "IPBEGIN"), "10");
    // A click on a row shows its MAC in the panel.
    rig.window().list().clicked(rig.window().model().index(0, 1));
    // The MAC is shown as 12 characters without separators.
    EXPECT_EQ(rig.Field("macField")->text().size(), 12);
}

}  // namespace
