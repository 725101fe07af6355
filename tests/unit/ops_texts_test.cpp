// The operations' texts and proposals: confirmation lines, blink pauses, names, warnings,
// the naming CSV and the static-address proposal and command line.
#include <gtest/gtest.h>

#include "farm/ops/address_setting.h"
#include "farm/ops/device_naming.h"
#include "farm/ops/operation_kind.h"
#include "farm/ops/operation_runner.h"

namespace {

using namespace farm_ops;
using std::chrono::milliseconds;

// Each mode and its menu id must give the same kind. The confirmation for 7 devices must match
// character for character, odd spacing and punctuation included.
TEST(OpsTexts, ModesMenusAndConfirmations) {
    struct Case {
        int mode;
        int menu;
        common::Lang lang;
        std::string line;
    } cases[] = {
        {0, 32774, common::Lang::En, "7 Machine's system will be restarted,are you sure?"},
        {3, 32786, common::Lang::En, " 7 Machine(s) will be checked,are you sure?"},
        {7, 32791, common::Lang::En, "This command will be executed  in 7 Machine's system ,are you sure?"},
        {12, 32795, common::Lang::Cn, "将要删除7个设备设备标识"},
        {13, 32778, common::Lang::Cn, "将要对7个设备设置DHCP"},
    };
    for (const auto& c : cases) {
        const auto kind = OperationKindFromMode(c.mode);
        ASSERT_TRUE(kind);
        EXPECT_EQ(OperationKindFromMenu(c.menu), kind);
        EXPECT_EQ(ConfirmationText(*kind, 7, c.lang), c.line);
    }
    // Mode 11 gives no kind. AllOperations reports the number of kinds, 13, through its
    // out-parameter.
    EXPECT_FALSE(OperationKindFromMode(11));
    std::size_t count = 0;
    AllOperations(count);
    EXPECT_EQ(count, 13u);
}

TEST(OpsTexts, BlinkPause) {
    // With 1 first, 100 over a count of 4 gives 26, over 1 gives 101, and over 500 still gives 1.
    // With 0 first the interval is returned as it is, and a negative interval becomes 0.
    EXPECT_EQ(OperationRunner::BlinkPause(1, 100, 4), milliseconds(26));
    EXPECT_EQ(OperationRunner::BlinkPause(1, 100, 1), milliseconds(101));
    EXPECT_EQ(OperationRunner::BlinkPause(1, 100, 500), milliseconds(1));
    EXPECT_EQ(OperationRunner::BlinkPause(0, 100, 4), milliseconds(100));
    EXPECT_EQ(OperationRunner::BlinkPause(0, -5, 4), milliseconds(0));
}

TEST(OpsTexts, ProposedNames) {
    // The prefix is lowercased, then 'x' and the number zero-padded to five digits are added. A
    // longer number keeps all its digits, as 123456 does.
    EXPECT_EQ(ProposedName("K", 0), "kx00001");
    EXPECT_EQ(ProposedName("rack", 12), "rackx00012");
    EXPECT_EQ(ProposedName("QV2D+", 123456), "qv2d+x123456");
    EXPECT_EQ(ProposedName("机架A", 3), "机架ax00003") << "only ASCII letters change case";
    EXPECT_TRUE(DeviceTypeRefusal("QV2D+", common::Lang::En).empty());
    // Each refused type holds a comma, a quote, a shell metacharacter or a line break.
    for (const char* bad : {"a,b", "a\"b", "a;b", "a`b", "a$(b)", "a|b", "a\nb"}) {
        EXPECT_FALSE(DeviceTypeRefusal(bad, common::Lang::En).empty()) << bad;
    }
}

// A same position number outranks a same MAC, which outranks a same IP. MACs compare without case.
// A name with no 'x' before its number gives no position warning.
TEST(OpsTexts, WarningsAgainstThePreviousRow) {
    const NamedDevice previous{"1", "10.0.0.1", "0200AABBCCDD", "kx00001"};
    struct Case {
        NamedDevice current;
        NameWarning warning;
    } cases[] = {
        {{"2", "10.0.0.2", "0200AABBCCEE", "kx00002"}, NameWarning::None},
        {{"2", "10.0.0.1", "0200AABBCCEE", "kx00002"}, NameWarning::SameIp},
        {{"2", "10.0.0.2", "0200aabbccdd", "kx00002"}, NameWarning::SameMac},
        {{"2", "10.0.0.1", "0200AABBCCDD", "kx00002"}, NameWarning::SameMac},
        {{"2", "10.0.0.1", "0200AABBCCDD", "qx00001"}, NameWarning::SamePosition},
        {{"2", "10.0.0.2", "0200AABBCCEE", "k00001"}, NameWarning::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareWithPrevious(previous, c.current), c.warning) << c.current.name;
    }
    EXPECT_STREQ(NameWarningText(NameWarning::SamePosition), "当前设备和上次配置设备位置号相同，请确认");
}

TEST(OpsTexts, NamingCsv) {
    // Fields holding a comma, a quote or a line break are quoted with inner quotes doubled. Each
    // line, the header too, ends in a bare \n.
    EXPECT_EQ(NameSetCsv({{"1", "10.0.0.1", "0200AABBCCDD", "kx00001"}, {"2", "10.0.0.2", "A,B", "say \"hi\"\nx"}}),
              "序号,IP地址,Mac地址,设备标识\n1,10.0.0.1,0200AABBCCDD,kx00001\n"
              "2,10.0.0.2,\"A,B\",\"say \"\"hi\"\"\nx\"\n");
    // tm_year counts from 1900 and tm_mon from 0. The expected name shows both adjusted, with
    // every part zero-padded.
    std::tm t{};
    t.tm_year = 99;
    t.tm_mon = 8;
    t.tm_mday = 9;
    t.tm_hour = 8;
    t.tm_min = 7;
    t.tm_sec = 6;
    EXPECT_EQ(AutoNameSetFileName(t), "NameSet19990909_080706.csv");
}

TEST(OpsTexts, StaticAddressProposalAndCommandLine) {
    // The address is kept and the mask is 255.255.0.0. The gateway takes the address's first three
    // octets with a last octet of 1. The DNS is 0x72727272, printed below as 114.114.114.114.
    const StaticIpValues v = ProposeStaticIp("10.0.0.9", "0200AABBCCDD");
    EXPECT_EQ(v, (StaticIpValues{0x0A000009u, 0xFFFF0000u, 0x0A000001u, 0x72727272u, "0200AABBCCDD"}));
    EXPECT_EQ(StaticIpCommandLine(v), "/usr/local/sbin/setnetwork.sh 10.0.0.9 255.255.0.0 10.0.0.1 114.114.114.114");
    // An empty address reads as 0, while the gateway text becomes the bare "1".
    const StaticIpValues empty = ProposeStaticIp("", "");
    EXPECT_EQ(empty.address, 0u);
    EXPECT_EQ(empty.gateway, 1u) << "the bare text 1 is 0.0.0.1";
    // FirstSelectedRow gives the smallest index, not the first one listed. An empty selection
    // gives nothing.
    EXPECT_EQ(FirstSelectedRow({7, 4}), 4);
    EXPECT_FALSE(FirstSelectedRow({}));
    EXPECT_EQ(ParseAddressValue("10.0.1.50"), 0x0A000132u);
    // ParseAddressValue needs exactly four octets, each from 0 to 255, with no spaces or trailing
    // text.
    for (const char* bad : {"10.0.1.50; reboot", "10.0.1", "10.0.1.256", " 10.0.1.5", "10.0.1.5 1.1.1.1"}) {
        EXPECT_FALSE(ParseAddressValue(bad)) << bad;
    }
}

}  // namespace
