// The station session without a window: its EEPROM operations against a simulated board, in
// the order the dispatcher and the operation threads produce their lines.
#include "station/core/station_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "common/cli_options.h"
#include "datagram_harness.h"

namespace {

using namespace datagram_test;

struct RecordedLines : common::StationLogSink {
    Waitable<station::StationLine> lines;
    void Append(std::string_view text, common::LineFormat format, bool toFile) override {
        lines.Add({std::string(text), format, toFile});
    }
    bool WaitText(const std::string& part) {
        return lines.WaitFor([&](const std::vector<station::StationLine>& v) {
            for (const auto& l : v) {
                if (l.text.find(part) != std::string::npos) return true;
            }
            return false;
        });
    }
};

class StationSessionTest : public ::testing::Test {
protected:
    void Start(const sim::MgmtProfile& board, int reportTimeoutMs = 3000) {
        // Without a run time its search reply adds no version line to the log.
        sim::MgmtProfile quiet = board;
        quiet.runSeconds = 0;
        boards_.AddBoard("127.0.15.2", &quiet);
        std::string error;
        ASSERT_TRUE(boards_.Start(error)) << error;
        cli_.ports = LoopbackPorts(boards_.port(), 0);
        // The given flags mark these three ports as chosen, so the loopback ports from
        // LoopbackPorts are passed to the session as overrides.
        cli_.given.boardUdp = cli_.given.stationUdp = cli_.given.broadcast = true;
        station::StationSessionOptions o;
        o.overrides = common::OverridesOf(cli_);
        o.senderBindAddress = "127.0.0.1";
        o.listenAddress = "127.0.0.1";
        o.reportTimeout = std::chrono::milliseconds(reportTimeoutMs);
        session_ = std::make_unique<station::StationSession>(log_, prompts_, station::NoStationObserver(), o);
        ASSERT_TRUE(session_->Start());
        ASSERT_TRUE(session_->listening());
        // The listener port exists only after Start, so the simulated board learns where to send
        // its reports at this point.
        boards_.SetStationPort(session_->link().listenerPort());
        // A report counts only from the address the search listed for its board.
        ASSERT_TRUE(session_->Search());
        // Polls every 5 ms until the search answer fills a row or kDeadline passes; with one board
        // the list must then hold exactly one row.
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (session_->list().RowCount() == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(session_->list().RowCount(), 1u);
    }
    void TearDown() override {
        session_.reset();
        boards_.Stop();
    }

    sim::MgmtService boards_{LoopbackPorts(0, 0)};
    common::CliCommon cli_;
    RecordedLines log_;
    Prompts prompts_;
    std::unique_ptr<station::StationSession> session_;
};

// A write logs the two values it sends, its result line, and then the read-back the session starts
// by itself. The read-back shows what the board holds: the first input's last six characters
// "400147" and the digits of the second input, 7011, 40325 and 94, as "70114032594".
TEST_F(StationSessionTest, WriteIsFollowedByItsReadBack) {
    sim::MgmtProfile board;
    board.mac = "0011223344F5";
    Start(board);
    ASSERT_TRUE(session_->e2().Start(station::E2Action::Write, {"127.0.15.2", "0011223344F5"}, "RQZ015554400147",
                                     "TNBNEUL7011BIN40325-94"));
    ASSERT_TRUE(session_->WaitOperationsDone(kDeadline));
    std::vector<std::string> texts;
    for (const auto& l : log_.lines.Items()) texts.push_back(l.text);
    // Exactly six lines: any extra line, such as a version line from the search, fails here.
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts[0], "RQZ015554400147 ");
    EXPECT_EQ(texts[1], "TNBNEUL7011BIN40325-94 ");
    EXPECT_NE(texts[2].find("]写E2成功\r\n"), std::string::npos);
    EXPECT_EQ(texts[3], "400147");
    EXPECT_EQ(texts[4], "70114032594");
    EXPECT_NE(texts[5].find("]读E2成功\r\n"), std::string::npos);
    // Every line of the write and of its read-back is also sent to the log file.
    for (const auto& l : log_.lines.Items()) EXPECT_TRUE(l.toFile);
    // Once both operations have ended, the session counts none running and is no longer busy.
    EXPECT_EQ(session_->state().operations, 0);
    EXPECT_FALSE(session_->state().busy);
}

TEST_F(StationSessionTest, ReadBackDuringAnUpgradeIsRefusedUnderTheWindowsCaption) {
    sim::MgmtProfile board;
    board.mac = "0011223344F8";
    Start(board);
    // With the busy flag already set, the write itself still runs, and only its read-back is
    // refused.
    session_->busyFlag().store(true);  // an upgrade began after the write was pressed
    ASSERT_TRUE(session_->e2().Start(station::E2Action::Write, {"127.0.15.2", "0011223344F8"}, "RQZ015554400147",
                                     "TNBNEUL7011BIN40325-94"));
    ASSERT_TRUE(session_->WaitOperationsDone(kDeadline));
    // The refusal comes twice: once with the caption "Question" and once as a plain told message
    // with the same text.
    EXPECT_TRUE(prompts_.captioned.WaitCount(1));
    EXPECT_EQ(prompts_.captioned.Items(),
              (std::vector<std::pair<std::string, std::string>>{{"Question", "设备升级中请稍后再试！"}}));
    EXPECT_EQ(prompts_.told.Items(), std::vector<std::string>{"设备升级中请稍后再试！"});
    ASSERT_TRUE(log_.WaitText("]写E2成功"));
    // No read line of any kind is logged after the refused read-back.
    for (const auto& l : log_.lines.Items()) EXPECT_EQ(l.text.find("读E2"), std::string::npos) << l.text;
    session_->busyFlag().store(false);
}

TEST_F(StationSessionTest, ShutdownEndsAWaitingOperationWithoutATimeOutLine) {
    sim::MgmtProfile board;
    board.mac = "0011223344F6";
    // The board takes the write but never answers it, so without a shutdown the operation would
    // wait for the whole 600000 ms report timeout.
    board.silentCodes = {devlink::CMD_WriteE2};
    Start(board, 600000);
    ASSERT_TRUE(session_->e2().Start(station::E2Action::Write, {"127.0.15.2", "0011223344F6"}, "RQZ015554400147",
                                     "TNBNEUL7011BIN40325-94"));
    // Waits until the board has received the write, so that Shutdown finds the operation already
    // waiting for its report.
    ASSERT_TRUE(boards_.WaitReceived(
        "127.0.15.2", [](const sim::MgmtReceived& r) { return r.code == devlink::CMD_WriteE2; }, 1, kDeadline));
    session_->Shutdown();  // would wait ten minutes if the operation were not woken
    // After Shutdown the session refuses any new operation.
    EXPECT_FALSE(session_->e2().Start(station::E2Action::Read, {"127.0.15.2", "0011223344F6"}));
    // The woken operation ends quietly: no line mentions a timeout.
    for (const auto& l : log_.lines.Items()) EXPECT_EQ(l.text.find("超时"), std::string::npos) << l.text;
}

TEST_F(StationSessionTest, ReadOfAnotherRunComparesWithWhatItWasTold) {
    sim::MgmtProfile board;
    board.mac = "0011223344F7";
    // Board memory as the read expects it: six characters, nine zero bytes, then eleven
    // characters, 26 bytes in all, padded with zeros to 256.
    const std::string stored = std::string("400147") + std::string(9, '\0') + "70114032594";
    board.e2Data.assign(stored.begin(), stored.end());
    board.e2Data.resize(256, 0);
    Start(board);
    // Stands for a write made in an earlier run; the read compares what it finds with this
    // concatenation of the two stored fields.
    session_->e2().SetLastWritten("40014770114032594");
    ASSERT_TRUE(session_->e2().Start(station::E2Action::Read, {"127.0.15.2", "0011223344F7"}));
    ASSERT_TRUE(log_.WaitText("]读E2成功"));
    // An erase writes 256 zero bytes; the board then reads empty.
    ASSERT_TRUE(session_->e2().Start(station::E2Action::Erase, {"127.0.15.2", "0011223344F7"}));
    ASSERT_TRUE(session_->WaitOperationsDone(kDeadline));
    // The whole 256-byte memory of the simulated board is zero after the erase.
    EXPECT_EQ(boards_.E2("127.0.15.2").data, (std::array<uint8_t, 256>{}));
    ASSERT_TRUE(session_->e2().Start(station::E2Action::Read, {"127.0.15.2", "0011223344F7"}));
    EXPECT_TRUE(log_.WaitText("]读E2内容为空"));
}

}  // namespace
