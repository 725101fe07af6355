// The inspection's pure pieces: the addresses of a range row, the summary's temperatures, the
// recipients and the report mail's lines; and the countdown.
#include <gtest/gtest.h>

#include "farm/ops/inspection.h"

namespace {

using namespace farm_ops;

TEST(InspectionText, RangeRowAddresses) {
    // The last part gives an inclusive range of host numbers.
    EXPECT_EQ(InspectionAddresses("192.168.1.1-3"),
              (std::vector<std::string>{"192.168.1.1", "192.168.1.2", "192.168.1.3"}));
    EXPECT_EQ(InspectionAddresses("10.0.0.7-7"), (std::vector<std::string>{"10.0.0.7"}));
    EXPECT_TRUE(InspectionAddresses("192.168.1-3").empty()) << "fewer than four parts";
    EXPECT_TRUE(InspectionAddresses("10.0.0.9-3").empty()) << "end before start";
    // Only 254 and 255 are produced.
    EXPECT_EQ(InspectionAddresses("10.0.0.254-300").size(), 2u) << "host numbers end at 255";
}

TEST(InspectionText, OnlyTemperaturesAboveTheLimitMarkOverheating) {
    // Wraps the given Temp fields in a minimal summary reply and reads it with a limit of 80.
    const auto reading = [](const char* temps) {
        return ReadSummary(
            std::string(R"({"STATUS":[{"STATUS":"S"}],"SUMMARY":[{)") + temps + R"(,"devname":"R1-01"}],"id":1})", 80);
    };
    // 81 is above 80, so the reading is overheated and 81 is the highest.
    SummaryReading r = reading(R"("Temp1":79,"Temp2":80,"Temp3":81)");
    EXPECT_TRUE(r.parsed);
    EXPECT_TRUE(r.overheated);
    EXPECT_DOUBLE_EQ(r.highest, 81);
    EXPECT_EQ(r.devName, "R1-01");
    r = reading(R"("Temp1":79,"Temp2":80)");
    EXPECT_FALSE(r.overheated) << "80 is not above 80";
    // highest counts only temperatures above the limit and stays 0 when none is.
    EXPECT_DOUBLE_EQ(r.highest, 0);
    // A temperature given as quoted text is read as a number.
    r = reading(R"("Temp4":"95.5")");
    EXPECT_TRUE(r.overheated);
    EXPECT_DOUBLE_EQ(r.highest, 95.5);

    // A reply without STATUS entries, with empty arrays, or that is not JSON counts as unparsed.
    EXPECT_FALSE(ReadSummary(R"({"SUMMARY":[{"Temp1":99}]})", 80).parsed) << "no STATUS";
    EXPECT_FALSE(ReadSummary(R"({"STATUS":[],"SUMMARY":[]})", 80).parsed);
    EXPECT_FALSE(ReadSummary("not json", 80).parsed);
}

TEST(InspectionText, RecipientsSplitAtSemicolons) {
    // Empty pieces are dropped, including the one after a trailing semicolon.
    EXPECT_EQ(SplitRecipients("a@x;b@x;"), (std::vector<std::string>{"a@x", "b@x"}));
    EXPECT_EQ(SplitRecipients(";;a@x; b@x"), (std::vector<std::string>{"a@x", " b@x"})) << "not trimmed";
    EXPECT_TRUE(SplitRecipients("").empty());
}

TEST(InspectionText, ReportMailLines) {
    const std::vector<PositionEntry> t = {
        {"10.0.0.1", "AA", "R1-01", PositionState::Normal},
        {"10.0.0.2", "BB", "R1-02", PositionState::MinerDown},
        {"10.0.0.3", "CC", "R1-03", PositionState::Offline},
        {"10.0.0.4", "DD", "R1-04", PositionState::Offline},
    };
    // The highest temperature is 81; the recipients text ends with a semicolon.
    const ReportMail m = ComposeReportMail(t, 81, "ops@x;");
    // The subject counts all four positions and the three that are not Normal.
    EXPECT_EQ(m.subject, "4个设备巡检中，3个设备异常");
    EXPECT_EQ(m.recipients, (std::vector<std::string>{"ops@x"}));
    // The greeting and a blank line come first. Then the MinerDown count with its lines, then the
    // Offline count with its lines. Then the temperature with six decimals, and a closing blank
    // line.
    EXPECT_EQ(m.body,
              (std::vector<std::string>{"Hello,all", "", "1台Miner程序未启动设备", "10.0.0.2 R1-02", "2台掉线设备",
                                        "10.0.0.3 R1-03", "10.0.0.4 R1-04", "设备最高温度81.000000", ""}));
    // Only Offline entries are gathered here; the MinerDown one is not.
    EXPECT_EQ(m.offlineLines, (std::vector<std::string>{"10.0.0.3 R1-03", "10.0.0.4 R1-04"}));
    const ReportMail cool = ComposeReportMail(t, 1.0, "");
    // The nine-line body loses only its temperature line.
    EXPECT_EQ(cool.body.size(), 8u) << "no temperature line at 1.0 or below";
}

TEST(InspectionText, CountdownOfOneMinute) {
    InspectionCountdown c;
    // Arms 60 ticks: the first tick shows 59 left, and the 60th shows 0 and starts the run.
    c.Arm(InspectionCountdown::SecondsOf(1));
    std::vector<std::string> shown;
    bool started = false;
    for (int i = 0; i < 60 && !started; ++i) {
        const auto tick = c.OnTick(true);
        shown.push_back(tick.progress);
        started = tick.startRun;
    }
    ASSERT_EQ(shown.size(), 60u);
    EXPECT_EQ(shown.front(), "59秒后将对设备进行巡检\n");
    EXPECT_EQ(shown.back(), "0秒后将对设备进行巡检\n");
    EXPECT_TRUE(started);

    // With one tick left, a tick with false holds the start back; the next tick with true starts
    // it.
    c.Arm(1);
    EXPECT_FALSE(c.OnTick(false).startRun) << "not while a run is going on";
    EXPECT_TRUE(c.OnTick(true).startRun);
}

}  // namespace
