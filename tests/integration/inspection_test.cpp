// The timed inspection against simulated boards on loopback, with its report mail delivered
// to a real SMTP server (aiosmtpd with STARTTLS and a throwaway authority).
#include "farm/ops/inspection.h"

#include <chrono>
#include <functional>
#include <thread>

#include "ops_harness.h"
#include "smtp_harness.h"

namespace {

// The cool-down command and the restart ask for no answer, so the board may act on them just
// after the inspection has moved on: their effect is awaited, with a deadline.
bool Eventually(const std::function<bool()>& done) {
    // Polls every 5 ms for up to 5 s. The condition is checked before the deadline each round.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

using namespace ops_test;
using namespace smtp_test;
using farm_ops::PositionEntry;

class Inspection : public ::testing::Test {
protected:
    void SetUp() override {
        farm_.config().Set(farm::IntSetting::HighTemp, 80);
        // Two recipients with a trailing ";", which must not yield an empty third recipient.
        farm_.config().SetMails("ops@example.test;night@example.test;");
    }

    // A named board whose temperatures are the given ones (none above the limit by default).
    sim::Board& Board(const std::string& ip, const std::string& name, std::vector<double> temps = {60},
                      const std::function<void(sim::Faults&)>& faults = {}) {
        return farm_.Add(ip, [&](sim::BoardProfile& p, sim::Faults& f) {
            p.devName = name;
            // Clears the stock temperatures; only the first four given values are kept.
            p.temps = {};
            for (std::size_t i = 0; i < temps.size() && i < 4; ++i) p.temps[i] = temps[i];
            if (faults) faults(f);
        });
    }

    void StartMailServer() {
        std::string error;
        ASSERT_TRUE(server_.Start({}, SharedPki(), folder_.path(), error)) << error;
    }

    farm_ops::AlertMailSettings Mail() {
        farm_ops::AlertMailSettings m;
        m.host = "localhost";
        m.port = server_.port();
        m.caFile = SharedPki().caFile;
        m.login = "farm";
        m.password = "secret";
        m.senderName = "Farm";
        m.senderAddress = "farm@example.test";
        return m;
    }

    static std::vector<farm::ScanRange> Range(const std::string& text) { return {{text, "", true}}; }

    OpsFarm farm_;
    TempFolder folder_;
    SmtpServer server_;
};

TEST_F(Inspection, ThreeKnownDevicesTwoAbnormalOneLineEach) {
    Board("127.71.0.1", "R1-01");
    // Its miner program is down: only the command service answers.
    sim::Board& down = Board("127.71.0.2", "R1-02", {60}, [](sim::Faults& f) { f.api.closed = true; });
    // 127.71.0.3 answers nothing at all.
    farm_.Start();
    StartMailServer();

    farm_ops::PositionTable positions;
    // The stored states before the run differ from the outcomes, so the marks below show they were
    // rewritten. "r1-02" differs in case from the board's name "R1-02", and no board is named
    // R1-03.
    positions.Replace({
        {"10.9.9.1", "", "R1-01", farm_ops::PositionState::Offline},
        {"10.9.9.2", "", "r1-02", farm_ops::PositionState::Normal},
        {"10.9.9.3", "0200AABBCC03", "R1-03", farm_ops::PositionState::Normal},
    });
    std::vector<std::string> progress;
    farm_ops::Inspection inspection(farm_.Env(), positions, Mail(),
                                    [&](const std::string& p) { progress.push_back(p); });

    // Through the runner, as the dialog runs it.
    farm_ops::OperationRunner runner(farm_ops::OperationKind::Inspect, farm_.Env());
    int armed = 0;
    // Hooks gets the range supplier and a callback; armed counts how often the callback runs.
    runner.SetInspectionHooks(inspection.Hooks([] { return Range("127.71.0.1-3"); }, [&] { ++armed; }));
    EXPECT_EQ(runner.TargetCount({}), 3);
    ASSERT_EQ(runner.Start({}), farm_ops::RunControl::StartResult::Started);
    runner.Wait();

    // Each probed address is reported in order, one progress line each.
    EXPECT_EQ(progress, (std::vector<std::string>{"巡检127.71.0.1", "巡检127.71.0.2", "巡检127.71.0.3"}));
    EXPECT_EQ(armed, 1);
    EXPECT_EQ(inspection.abnormalCount(), 2);
    const std::vector<PositionEntry> marked = positions.Entries();
    ASSERT_EQ(marked.size(), 3u) << "the marks were written back to the table";
    EXPECT_EQ(marked[0].state, farm_ops::PositionState::Normal);
    // A matched entry takes the address of the board that answered, replacing 10.9.9.1.
    EXPECT_EQ(marked[0].ip, "127.71.0.1");
    EXPECT_EQ(marked[1].state, farm_ops::PositionState::MinerDown) << "its name matched without regard to case";
    EXPECT_EQ(marked[1].ip, "127.71.0.2");
    EXPECT_EQ(marked[2].state, farm_ops::PositionState::Offline);
    EXPECT_TRUE(Eventually([&] { return down.state().restarts == 1; }))
        << "the device whose miner is down was restarted";

    const auto message = server_.NextMessage();
    ASSERT_TRUE(message.has_value()) << Describe(farm_.log().Lines());
    EXPECT_EQ(DecodeEncodedWords(HeaderValue(*message, "Subject")), "3个设备巡检中，2个设备异常");
    // Both recipients appear, in the order they were configured.
    EXPECT_NE(message->find("X-Envelope-To: ops@example.test\r\nX-Envelope-To: night@example.test\r\n"),
              std::string::npos);
    EXPECT_EQ(message->find("X-Envelope-To: \r\n"), std::string::npos) << "no empty recipient after the last ;";
    // The body is GBK; it is converted to UTF-8 to compare. The miner-down line uses the board's
    // address with the table's spelling "r1-02", and the offline line uses the table's own address
    // 10.9.9.3.
    EXPECT_EQ(
        common::GbkToUtf8(BodyOf(*message)),
        "Hello,all\r\n\r\n1台Miner程序未启动设备\r\n127.71.0.2 r1-02\r\n1台掉线设备\r\n10.9.9.3 R1-03\r\n\r\n\r\n");

    const std::string ops = farm_.log().Joined(common::LogPane::Operation);
    EXPECT_EQ(ops, "10.9.9.3 R1-03\r\n") << "the offline lines, and no mail error";
    const std::string debug = farm_.log().Joined(common::LogPane::Debug);
    EXPECT_NE(debug.find("3个设备巡检中，2个设备异常，将要发送邮件\r\n"), std::string::npos) << debug;
    EXPECT_NE(debug.find("Restart sending success!\r\n"), std::string::npos) << debug;
}

TEST_F(Inspection, OnlyATemperatureAboveTheLimitOverheats) {
    // 79 and 80 do not overheat; only a temperature strictly above 80 does, such as the 81 here.
    Board("127.71.1.1", "R2-01", {79});
    Board("127.71.1.2", "R2-02", {80});
    sim::Board& hot = Board("127.71.1.3", "R2-03", {70, 81});
    farm_.Start();
    StartMailServer();

    farm_ops::PositionTable positions;
    positions.Replace({{"", "", "R2-01", farm_ops::PositionState::Offline},
                       {"", "", "R2-02", farm_ops::PositionState::Offline},
                       {"", "", "R2-03", farm_ops::PositionState::Offline}});
    farm_ops::Inspection inspection(farm_.Env(), positions, Mail());
    EXPECT_EQ(inspection.InspectDevice("127.71.1.1"), farm_ops::InspectResult::Answered);
    EXPECT_EQ(inspection.InspectDevice("127.71.1.2"), farm_ops::InspectResult::Answered);
    // After two boards at or below the limit, the recorded highest temperature is still 0.
    EXPECT_DOUBLE_EQ(inspection.highestTemperature(), 0);
    EXPECT_EQ(inspection.InspectDevice("127.71.1.3"), farm_ops::InspectResult::Overheated);
    // The overheated board reports 70 and 81; the higher one is recorded.
    EXPECT_DOUBLE_EQ(inspection.highestTemperature(), 81);
    EXPECT_TRUE(Eventually([&] { return hot.state().globalPll == 30; }))
        << "the overheated board was given the lower frequency";
    EXPECT_TRUE(Eventually([&] { return hot.state().restarts == 1; }));
    // Reports on what the three InspectDevice calls gathered, and sends the mail.
    inspection.Report();

    const auto message = server_.NextMessage();
    ASSERT_TRUE(message.has_value()) << Describe(farm_.log().Lines());
    EXPECT_EQ(DecodeEncodedWords(HeaderValue(*message, "Subject")), "3个设备巡检中，1个设备异常");
    // The overheated board is listed under the miner-down heading, and the highest temperature is
    // printed with six decimals.
    EXPECT_EQ(common::GbkToUtf8(BodyOf(*message)),
              "Hello,all\r\n\r\n1台Miner程序未启动设备\r\n127.71.1.3 "
              "R2-03\r\n0台掉线设备\r\n设备最高温度81.000000\r\n\r\n\r\n");
}

TEST_F(Inspection, NoAbnormalDeviceSendsNoMail) {
    Board("127.71.2.1", "R3-01");
    farm_.Start();
    farm_ops::PositionTable positions;
    positions.Replace({{"", "", "R3-01", farm_ops::PositionState::Offline}});
    // No mail server: a mail that were tried would fail and say so in the log.
    farm_ops::Inspection inspection(farm_.Env(), positions, {});
    inspection.Run(Range("127.71.2.1-1"));
    EXPECT_EQ(inspection.abnormalCount(), 0);
    // Nothing was abnormal, so the log only says that no mail is sent.
    EXPECT_EQ(farm_.log().Joined(common::LogPane::Operation), "未发现异常设备，不再发送邮件\r\n");
}

TEST_F(Inspection, AMailThatCannotBeSentIsReportedOnce) {
    farm_.Start();
    farm_ops::PositionTable positions;
    positions.Replace({{"", "", "gone", farm_ops::PositionState::Offline}});
    // Mail settings never filled in: no server to name.
    farm_ops::Inspection inspection(farm_.Env(), positions, {});
    // An empty range probes nothing, so the one table entry stays offline.
    inspection.Run({});
    // The offline line is the entry's empty address, a space and its name. The mail error follows
    // once, with no line end.
    EXPECT_EQ(farm_.log().Joined(common::LogPane::Operation),
              " gone\r\nSend mail Error Unable to determine remote server: no mail server host is set");
}

}  // namespace
