// Which reports the station takes as answers: the pending request's code, the addressed
// board in the target text, and that board's listed address as the sender.
#include <gtest/gtest.h>

#include "station/core/device_list.h"
#include "station/core/report_gate.h"

namespace {

using devlink::DevReport;

struct Bench {
    station::StationDeviceList list{common::Lang::Cn};
    // Both lookups capture this, so the gate reads this Bench's own list. The list is declared
    // above the gate, so it is built first, and a Bench must stay where it was made.
    station::ReportGate gate{station::BoardDirectory{[this](const std::string& mac) { return list.AddressOf(mac); },
                                                     [this](const std::string& ip) { return list.MacAt(ip); }}};
    Bench() {
        for (auto [ip, mac] : {std::pair{"10.0.0.2", "00112233AAA1"}, std::pair{"10.0.0.3", "00112233AAA2"}}) {
            devlink::DevRecord r;
            r.ip = ip;
            r.mac = mac;
            list.Update(r, devlink::kRecordSize);
        }
    }
};

DevReport Report(uint16_t code, const std::string& target, const std::string& sender) {
    DevReport r;
    r.code = code;
    r.target = target;
    r.sender = sender;
    return r;
}

TEST(StationReportGate, OneBoardRequestTakesOnlyItsBoardsAnswerOnce) {
    struct Case {
        const char* what;
        DevReport report;
        bool accepted;
    };
    const Case cases[] = {
        {"the board asked", Report(devlink::CMD_WriteE2, "00112233AAA1", "10.0.0.2"), true},
        {"its MAC in lower case", Report(devlink::CMD_WriteE2, "00112233aaa1", "10.0.0.2"), true},
        {"another board's own report", Report(devlink::CMD_WriteE2, "00112233AAA2", "10.0.0.3"), false},
        {"the asked MAC from another board", Report(devlink::CMD_WriteE2, "00112233AAA1", "10.0.0.3"), false},
        {"the asked MAC from a host not listed", Report(devlink::CMD_WriteE2, "00112233AAA1", "10.0.0.9"), false},
        {"a sender nobody knows", Report(devlink::CMD_WriteE2, "00112233AAA1", ""), false},
        {"another code", Report(devlink::CMD_ReadE2, "00112233AAA1", "10.0.0.2"), false},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh Bench, so a request answered in one case is not already closed in
        // the next.
        Bench bench;
        bench.gate.Expect(devlink::CMD_WriteE2, "00112233AAA1");
        // A report is taken only when its code, its target MAC (compared without case) and the
        // sender listed for that MAC all agree. An unlisted or empty sender fails the last check.
        EXPECT_EQ(bench.gate.Accept(c.report), c.accepted) << c.what;
        // Answered once: the same report again answers nothing.
        EXPECT_FALSE(bench.gate.Accept(c.report)) << c.what;
    }
}

TEST(StationReportGate, NothingPendingOrCancelledTakesNothing) {
    Bench bench;
    const DevReport r = Report(devlink::CMD_BoardTest, "00112233AAA1", "10.0.0.2");
    // A report with a request's code is refused while nothing is pending; it is not passed
    // through.
    EXPECT_FALSE(bench.gate.Accept(r));
    bench.gate.Expect(devlink::CMD_BoardTest, "00112233AAA1");
    bench.gate.Cancel(devlink::CMD_BoardTest);
    // Cancel drops the pending request, so the same report that would have answered it is now
    // refused.
    EXPECT_FALSE(bench.gate.Accept(r));
    // Codes that answer no waiting request are not the gate's business.
    EXPECT_TRUE(bench.gate.Accept(Report(devlink::CMD_EXECUTE, "x", "")));
}

TEST(StationReportGate, EveryBoardRequestTakesEachBoardInTurn) {
    Bench bench;
    bench.gate.Expect(devlink::CMD_MiniTest, std::string(devlink::kAllBoards));
    // The listener has put each sender's address in place of the every-board target.
    EXPECT_TRUE(bench.gate.Accept(Report(devlink::CMD_MiniTest, "10.0.0.2", "10.0.0.2")));
    EXPECT_TRUE(bench.gate.Accept(Report(devlink::CMD_MiniTest, "10.0.0.3", "10.0.0.3")));
    EXPECT_TRUE(bench.gate.Accept(Report(devlink::CMD_MiniTest, "00112233AAA2", "10.0.0.3")));
    EXPECT_FALSE(bench.gate.Accept(Report(devlink::CMD_MiniTest, "00112233AAA1", "10.0.0.3")));
    EXPECT_FALSE(bench.gate.Accept(Report(devlink::CMD_MiniTest, "10.0.0.2", "10.0.0.3")));
}

}  // namespace
