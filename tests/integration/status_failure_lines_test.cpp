// The status query against boards that fail it one way each: the devs or the summary
// exchange answered by a close, a summary that is not JSON or has no STATUS, a command service
// that hangs up, cuts or resets its name reply. Each case asserts the debug lines exactly and
// whether the address became a row.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/log_sink.h"
#include "farm/core/config_store.h"
#include "farm/core/device_table.h"
#include "farm/core/status_query.h"
#include "sim/farm.h"
#include "support/temp_folder.h"

namespace {

using Tweak = std::function<void(sim::BoardProfile&, sim::Faults&)>;

// One way a board can fail, with the debug lines the query must log and the row it must leave.
struct FailureCase {
    const char* name;
    Tweak tweak;
    std::vector<std::string> lines;  // the debug pane, "%s" standing for the address
    const char* model;               // of the row made; nullptr: no row
};

// Replaces every "%s" with ip, searching again from the start after each replacement.
std::string ForIp(std::string text, const std::string& ip) {
    for (std::size_t at; (at = text.find("%s")) != std::string::npos;) text.replace(at, 2, ip);
    return text;
}

// Closes the API port and gives the board a name MAC, so only the command service's name exchange
// is left to answer.
void NameOnly(sim::BoardProfile& p, sim::Faults& f) {
    f.api.closed = true;
    p.nameMac = "A1B2C3D4E5F6";
}

std::vector<FailureCase> Cases() {
    return {
        {"devs answered by a close",
         [](auto& p, sim::Faults& f) {
             f.apiHangUpOn = {"devs"};
             p.nameMac = "A1B2C3D4E5F6";
         },
         {"接收设备%s devs命令结果出错 WSAGetLastError 0\r\n"},
         "未知型号"},
        {"summary answered by a close",
         [](auto&, sim::Faults& f) { f.apiHangUpOn = {"summary"}; },
         {"接收设备%s接收summary命令结果出错0\r\n"},
         "QV-J3-XB"},
        {"summary not JSON",
         [](sim::BoardProfile& p, auto&) { p.rawReplies["summary"] = R"({"SUMMARY":[{"Elapsed")"; },
         {R"({"SUMMARY":[{"Elapsed")"},
         "QV-J3-XB"},
        {"summary without STATUS",
         [](sim::BoardProfile& p, auto&) { p.rawReplies["summary"] = R"({"SUMMARY":[{"Elapsed":5}],"id":1})"; },
         {"STATUS错误\r\n"},
         "QV-J3-XB"},
        {"name reply answered by a close",
         [](auto& p, sim::Faults& f) {
             NameOnly(p, f);
             f.svc.hangUp = true;
         },
         {"连接%s挖矿程序失败\r\n", "接收%s获取名称回复失败\r\n"},
         "未知型号"},
        {"name reply cut short",
         [](auto& p, sim::Faults& f) {
             NameOnly(p, f);
             // Ends the name reply after 1071 bytes, the "cut short" case.
             f.svcReplyBytes = 1071;
         },
         {"连接%s挖矿程序失败\r\n", "接收%s获取名称回复失败\r\n"},
         "未知型号"},
        {"name reply reset",
         [](auto& p, sim::Faults& f) {
             NameOnly(p, f);
             f.svc.resetMidReply = true;
         },
         {"连接%s挖矿程序失败\r\n", "接收%s获取名称回复失败\r\n"},
         "未知型号"},
        {"nothing answers",
         [](auto&, sim::Faults& f) { f.api.closed = f.svc.closed = true; },
         {"连接%s挖矿程序失败\r\n", "连接设备%s超时!\r\n", "连接%s挖矿程序失败\r\n", "连接设备%s超时!\r\n"},
         nullptr},
    };
}

TEST(StatusFailureLines, EachFaultGivesItsDebugLines) {
    const std::vector<FailureCase> cases = Cases();
    sim::Farm farm(sim::FarmOptions::Hermetic());
    std::vector<std::string> ips;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ips.push_back("127.65.0." + std::to_string(i + 1));
        sim::BoardProfile profile = sim::ModelProfile("QV-J3", ips.back());
        sim::Faults faults;
        cases[i].tweak(profile, faults);
        farm.AddBoard(ips.back(), profile, faults);
    }
    std::string error;
    ASSERT_TRUE(farm.Start(error)) << error;

    test_support::TempFolder folder;
    farm::ConfigStore config(folder.File("config.ini"));
    config.LoadProgramStart();
    config.LoadSettings();
    // A one-second timeout keeps the "nothing answers" case short.
    config.Set(farm::IntSetting::Timeout, 1000);
    // Points the query at the farm's API and command-service ports instead of the configured
    // defaults.
    config.Set(farm::IntSetting::ListenPort, farm.ports().api);
    common::NetPorts ports = config.Ports();
    ports.svc = farm.ports().svc;
    config.SetPorts(ports);
    // The Chinese language makes the logged lines match the expected texts.
    config.SetLanguage(common::Lang::Cn);

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const FailureCase& c = cases[i];
        SCOPED_TRACE(c.name);
        // A new table, log and query for each case, so that rows and lines from one case cannot
        // leak into the next.
        farm::DeviceTable table;
        common::RecordingLogSink log;
        farm::StatusCollection status(table, config, log);
        status.SetModelFilter("ALL");
        farm::ProbeSlot slot;
        slot.ip = ips[i];
        status.QueryDevice(slot, {});

        std::vector<std::string> debug;
        for (const auto& line : log.Lines()) {
            // rfind with position 0 tests for a prefix, so lines starting with "last error " are
            // dropped and the comparison covers only the remaining debug lines.
            if (line.pane == common::LogPane::Debug && line.text.rfind("last error ", 0) != 0)
                debug.push_back(line.text);
        }
        std::vector<std::string> expected;
        for (const auto& line : c.lines) expected.push_back(ForIp(line, ips[i]));
        EXPECT_EQ(debug, expected);

        const auto rows = table.Snapshot().rows;
        // Either exactly one row, for this address with the expected model, or no row at all.
        if (c.model) {
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0][farm::kColIp], ips[i]);
            EXPECT_EQ(rows[0][farm::kColDevType], c.model);
        } else {
            EXPECT_TRUE(rows.empty());
        }
    }
}

}  // namespace
