// The pure pieces around the status query and the scan: error advice, switch-port positions,
// neighbour-table lines, power-consumption cells, auto-scan intervals and the count lines.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "farm/core/arp_lookup.h"
#include "farm/core/error_advice.h"
#include "farm/core/power_consumption.h"
#include "farm/core/scan_auto.h"
#include "farm/core/scan_engine.h"
#include "farm/core/status_query.h"
#include "link/miner_api.h"

namespace {

using common::Lang;

TEST(ErrorAdvice, FirstPhraseInTableOrderWinsInChineseMode) {
    struct Case {
        std::string output;
        Lang lang;
        std::string text;
    };
    // In the first two cases the phrase that wins is the one earlier in the table, not earlier in
    // the output. Lowercase "no chips" matches nothing and comes back unchanged, as does any
    // output in English mode. Empty output gives "Error file not found!" in both languages, as
    // does the "Cat: ... No such file" reply in Chinese, while a bare "cat" is returned as it is.
    const Case cases[] = {
        {"DNS problem\nNo chips\n", Lang::Cn, "未发现可用芯片，请检查通信线"},
        {"No chips\nRead voltage error value 0\n", Lang::Cn, "电源电压读取失败，请尝试断电重启"},
        {"Can not connect Internet", Lang::Cn, "无法连接到外网，请检查网络配置"},
        {"No servers could be used", Lang::Cn, "无可用矿池，请恢复出厂设置后重新配置"},
        {"DNS problem", Lang::Cn, "DNS解析失败，请检查路由器配置"},
        {"no chips", Lang::Cn, "no chips"},  // phrases are matched with their case
        {"DNS problem\nNo chips\n", Lang::En, "DNS problem\nNo chips\n"},
        {"", Lang::Cn, "Error file not found!"},
        {"", Lang::En, "Error file not found!"},
        {"Cat: /root/error.txt: No such file", Lang::Cn, "Error file not found!"},
        {"cat", Lang::Cn, "cat"},
    };
    for (const Case& c : cases) EXPECT_EQ(farm::ErrorAnalysisText(c.output, c.lang), c.text) << c.output;
}

TEST(SwitchPortPosition, LastMatchingLearnedMacWins) {
    const std::vector<farm::SwitchPortEntry> table = {
        {"R1-01", "aabbcc000001"}, {"R1-02", ""}, {"R2-05", "AABBCC000001"}, {"R2-06", "aabbcc000002"}};
    // The MAC compares without case, and of the two rows holding it (R1-01 and R2-05) the later
    // one is returned.
    EXPECT_EQ(farm::PositionFromSwitchPorts(table, "AABBCC000001"), std::optional<std::string>("R2-05"));
    EXPECT_EQ(farm::PositionFromSwitchPorts(table, "aabbcc000002"), std::optional<std::string>("R2-06"));
    // An empty MAC does not match R1-02, whose learned MAC is empty.
    EXPECT_EQ(farm::PositionFromSwitchPorts(table, ""), std::nullopt) << "an unlearned port matches nothing";
    EXPECT_EQ(farm::PositionFromSwitchPorts({}, "aabbcc000001"), std::nullopt);
}

TEST(NeighbourTable, OnlyCompleteEntriesGiveAMac) {
    const std::string table =
        "IP address       HW type     Flags       HW address            Mask     Device\n"
        "10.77.1.20       0x1         0x0         00:00:00:00:00:00     *        veth0\n"
        "10.77.1.21       0x1         0x2         0A:1b:2C:3d:4E:5f     *        veth0\n"
        "10.77.1.22       0x1         0x6         02:00:00:00:00:16     *        veth0\n"
        "10.77.1.2        0x1         0x2         02:00:00:00:00:02     *        veth0\n";
    // Flags 0x0 gives no MAC. Both 0x2 and 0x6 give one, lowercased with the colons removed.
    EXPECT_EQ(farm::NeighbourMacFromTable(table, "10.77.1.20"), "");
    EXPECT_EQ(farm::NeighbourMacFromTable(table, "10.77.1.21"), "0a1b2c3d4e5f");
    EXPECT_EQ(farm::NeighbourMacFromTable(table, "10.77.1.22"), "020000000016");
    EXPECT_EQ(farm::NeighbourMacFromTable(table, "10.77.1.2"), "020000000002");
    EXPECT_EQ(farm::NeighbourMacFromTable(table, "10.77.1.23"), "");
    EXPECT_EQ(farm::NeighbourMacFromTable("", "10.77.1.21"), "");
}

TEST(NeighbourTable, SameSlash24ComparesTheTextBeforeTheLastDot) {
    EXPECT_TRUE(farm::SameSlash24("192.168.1.10", "192.168.1.254"));
    // "192.168.1" and "192.168.10" differ as text, though one begins the other.
    EXPECT_FALSE(farm::SameSlash24("192.168.1.10", "192.168.10.1"));
    EXPECT_FALSE(farm::SameSlash24("", "192.168.1.1"));
}

devlink::ApiReply Reply(devlink::ApiError error, const std::string& text = {}) {
    devlink::ApiReply r;
    r.error = error;
    r.text = text;
    // JSON is parsed only for non-empty text, so a reply without text keeps a default json.
    if (!text.empty()) devlink::ParseApiJson(text, r.json);
    return r;
}

TEST(PowerConsumptionCell, LastWarnElementOrEmptyOrUnchanged) {
    using devlink::ApiError;
    struct Case {
        devlink::ApiReply reply;
        std::optional<std::string> cell;
    };
    // The cell is the last WARN element's powerconsumption number plus a space, even under
    // NoStatus. An empty or missing WARN, a null last element, a value given as a string, a
    // top-level array or unparsed text all give an empty cell. Connect, send and nothing-received
    // failures give nullopt, so the cell is left as it was.
    const Case cases[] = {
        {Reply(ApiError::None, R"({"STATUS":[{}],"WARN":[{"powerconsumption":100},{"powerconsumption":3250}]})"),
         "3250 "},
        {Reply(ApiError::NoStatus, R"({"WARN":[{"powerconsumption":7}]})"), "7 "},
        {Reply(ApiError::None, R"({"STATUS":[{}],"WARN":[]})"), ""},
        {Reply(ApiError::None, R"({"STATUS":[{}],"WARN":[{"powerconsumption":1},null]})"), ""},
        {Reply(ApiError::None, R"({"STATUS":[{}],"WARN":[{"powerconsumption":"3250"}]})"), ""},
        {Reply(ApiError::None, R"({"STATUS":[{}]})"), ""},
        {Reply(ApiError::NoStatus, R"([1,2])"), ""},
        {Reply(ApiError::NotJson, "{oops"), ""},
        {Reply(ApiError::ConnectFailed), std::nullopt},
        {Reply(ApiError::SendFailed), std::nullopt},
        {Reply(ApiError::NothingReceived), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(farm::PowerConsumptionCell(c.reply), c.cell) << c.reply.text;
}

TEST(AutoScanInterval, MinutesBecomeMillisecondsAndADamagedValueTheDefault) {
    // Minutes are multiplied by 60000, so 5 minutes is 300000 ms.
    EXPECT_EQ(farm::AutoScanIntervalMs(5), 300000);
    EXPECT_EQ(farm::AutoScanIntervalMs(10), 600000);
    // Zero and negative minutes give the ten-minute default.
    EXPECT_EQ(farm::AutoScanIntervalMs(0), 600000);
    EXPECT_EQ(farm::AutoScanIntervalMs(-3), 600000);
    // 1000000 minutes is 60000000000 ms, past the int range, so the value is capped at 2147483647.
    EXPECT_EQ(farm::AutoScanIntervalMs(1000000), 2147483647);
}

TEST(CountLines, FoundOrSelectedDevices) {
    EXPECT_EQ(farm::FoundDevicesLine(12, Lang::Cn), "共扫描到12个设备\r\n");
    EXPECT_EQ(farm::FoundDevicesLine(0, Lang::En), "0 devices were found\r\n");
    EXPECT_EQ(farm::DeviceCountLine(3, 12, Lang::Cn), "选择3个设备\r\n");
    EXPECT_EQ(farm::DeviceCountLine(3, 12, Lang::En), "3 Devices are selected\r\n");
    // With nothing selected the line falls back to the found count, 12 here.
    EXPECT_EQ(farm::DeviceCountLine(0, 12, Lang::En), "12 devices were found\r\n");
}

}  // namespace
