// The station's monitor, address and upgrade rules that need no socket: the monitor's reading
// of a reply and its interval floor, the companion notice, the refusal texts, the address
// request, and the size words of a package.
#include <gtest/gtest.h>

#include "link/dev_package.h"
#include "station/core/address_setting.h"
#include "station/core/device_monitor.h"
#include "station/core/upgrade_flow.h"

namespace {

// ReadMonitorReply makes one version line from the first STATUS element's Description, printing
// numbers as text. Other kinds, a missing field or an empty array print nothing. A missing or null
// STATUS raises the alert with the parse-failure text. Text that is not JSON, or a STATUS that is
// not an array, gives no line and no alert.
TEST(StationMonitor, ReadsTheReplyAsTheMonitorDoes) {
    struct Case {
        const char* reply;
        std::vector<std::string> lines;
        bool alert;
    };
    const Case cases[] = {
        {R"({"STATUS":[{"Description":"x"}]})", {"设备版本信息x\r\n"}, false},
        {R"({"STATUS":[{"STATUS":"S","Description":"cgminer 4.11.1"}],"DEVS":[]})",
         {"设备版本信息cgminer 4.11.1\r\n"},
         false},
        {"not JSON at all", {}, false},
        {R"({"DEVS":[]})", {"设备端接收数据解析失败！"}, true},
        {R"({"STATUS":null})", {"设备端接收数据解析失败！"}, true},
        {R"({"STATUS":"S"})", {}, false},
        {R"({"STATUS":[]})", {"设备版本信息\r\n"}, false},
        {R"({"STATUS":[{"Description":{"a":1}}]})", {"设备版本信息\r\n"}, false},
        {R"({"STATUS":[{"Description":7}]})", {"设备版本信息7\r\n"}, false},
        {R"({"STATUS":[5]})", {"设备版本信息\r\n"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        station::MonitorVisit v = station::ReadMonitorReply(c.reply);
        std::vector<std::string> texts;
        for (const auto& l : v.lines) {
            texts.push_back(l.text);
            EXPECT_EQ(l.format, common::LineFormat::Default);
            EXPECT_FALSE(l.toFile);
        }
        EXPECT_EQ(texts, c.lines);
        EXPECT_EQ(v.alert, c.alert);
    }
}

// Values below 100, including zero and negatives, become 100; larger ones pass unchanged.
TEST(StationMonitor, IntervalIsNeverBelow100) {
    for (auto [field, interval] :
         {std::pair{50LL, 100}, {0LL, 100}, {-7LL, 100}, {100LL, 100}, {101LL, 101}, {2000LL, 2000}}) {
        EXPECT_EQ(station::MonitorInterval(field), interval) << field;
    }
}

// The twelve hex digits split four and eight: "AABB" goes into first and "CCDDEEFF" into second,
// with lower case read the same. The text is a fixed leading field, then both numbers in decimal
// (43707 and 3437096703), then a newline.
TEST(StationAddress, CompanionIsToldTheMacInTwoNumbers) {
    const station::CompanionNotice n = station::CompanionNoticeFor("AABBCCDDEEFF");
    EXPECT_EQ(n.first, 0xAABBu);
    EXPECT_EQ(n.second, 0xCCDDEEFFu);
    EXPECT_EQ(station::CompanionNoticeText(n), "2025 43707 3437096703\n");
    const station::CompanionNotice lower = station::CompanionNoticeFor("0011aabbccdd");
    EXPECT_EQ(lower.first, 0x0011u);
    EXPECT_EQ(lower.second, 0xAABBCCDDu);
}

// Only refusal codes 1 to 3 have a text; any other code gives an empty one.
TEST(StationAddress, RefusalTexts) {
    EXPECT_EQ(station::SettingRefusedText(1, "AABBCCDDEEFF"), "设置终端AABBCCDDEEFF IP失败：用户名不存在");
    EXPECT_EQ(station::SettingRefusedText(2, "AABBCCDDEEFF"), "设置终端AABBCCDDEEFF IP失败：密码错误");
    EXPECT_EQ(station::SettingRefusedText(3, "AABBCCDDEEFF"), "设置终端AABBCCDDEEFF IP失败：未知错误");
    EXPECT_EQ(station::SettingRefusedText(9, "AABBCCDDEEFF"), "");
}

// With dhcp on, AddressRequest drops the IP, mask and gateway, so bytes 8 to 103 of the 256-byte
// packet are zero. The MAC at 104 and the DNS at 220 stay, and a 40-character user name is cut to
// kMaxTerminalText. With dhcp off, the IP is kept.
TEST(StationAddress, DhcpRequestSendsNoAddressButTheDns) {
    station::AddressSetting s;
    s.dhcp = true;
    s.ip = "10.0.0.5";
    s.mask = "255.0.0.0";
    s.gateway = "10.0.0.1";
    s.mac = "AABBCCDDEEFF";
    s.dns = "114.114.114.114";
    s.userName = std::string(40, 'u');
    const devlink::Bytes bytes = devlink::BuildDevSetting(station::AddressRequest(s));
    ASSERT_EQ(bytes.size(), 256u);
    for (std::size_t i = 8; i <= 103; ++i) EXPECT_EQ(bytes[i], 0) << i;
    // Each text is read up to the NUL that follows it inside the packet.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[220])), "114.114.114.114");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[104])), "AABBCCDDEEFF");
    EXPECT_EQ(station::AddressRequest(s).userName.size(), station::kMaxTerminalText);
    s.dhcp = false;
    EXPECT_EQ(station::AddressRequest(s).ip, "10.0.0.5");
}

// UpgradeSizeWords splits a 64-bit size into high and low 32-bit words: 5000000000 is 1 ×
// 4294967296 + 705032704. The bool picks the Chinese or the English wording.
TEST(StationUpgrade, SizeWordsAndPackageLine) {
    using Words = std::pair<uint32_t, uint32_t>;
    EXPECT_EQ(station::UpgradeSizeWords(5000000000ULL), (Words{1, 705032704}));
    EXPECT_EQ(station::UpgradeSizeWords(4294967295ULL), (Words{0, 4294967295u}));
    EXPECT_EQ(station::UpgradeSizeWords(4294967296ULL), (Words{1, 0}));
    EXPECT_EQ(station::PackageChosenLine("/p/a.tar.gz", true), "已选择升级包[/p/a.tar.gz]\r\n");
    EXPECT_EQ(station::PackageChosenLine("/p/a.tar.gz", false), "Select update package[/p/a.tar.gz]\r\n");
}

}  // namespace
