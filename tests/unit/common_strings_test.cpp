// The shared text helpers: formatting of any length, ASCII case, trimming.
#include <gtest/gtest.h>

#include "common/strings.h"

namespace {

TEST(CommonStrings, FormatHasNoLengthLimit) {
    EXPECT_EQ(common::Format("%d devices were found\r\n", 12), "12 devices were found\r\n");
    const std::string longText(5000, 'x');
    EXPECT_EQ(common::Format("[%s]", longText.c_str()), "[" + longText + "]");
    EXPECT_EQ(common::Format("%.1f", 4.25), "4.2");
}

TEST(CommonStrings, CaseAndTrimTouchAsciiOnly) {
    EXPECT_TRUE(common::EqualsNoCase("0200aaBBcc01", "0200AABBCC01"));
    EXPECT_FALSE(common::EqualsNoCase("0200AABBCC01", "0200AABBCC0"));
    EXPECT_FALSE(common::EqualsNoCase("a[", "A{"));  // '[' and '{' differ by the case bit, not by case
    EXPECT_EQ(common::UpperAscii("qv-j3 网段"), "QV-J3 网段");
    EXPECT_EQ(common::LowerAscii("QV-J3 网段"), "qv-j3 网段");
    EXPECT_EQ(common::Trim(" \t 网段 a\r\n"), "网段 a");
    EXPECT_EQ(common::Trim(" \r\n"), "");
    EXPECT_EQ(common::Trim("\t 1-10 \t\r", " \t"), "1-10 \t\r");
    EXPECT_EQ(common::Trim("   ", " "), "");
}

TEST(CommonStrings, CompareNoCaseOrdersAsStrcasecmpDoes) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } const cases[] = {
        {"QV-J3", "qv-j3", 0}, {"abc", "ABD", -1}, {"abc", "AB", 1},
        {"", "a", -1},         {"a_", "A[", 1},   // '_' (0x5F) after '[' (0x5B): no folding beyond the letters
        {"网段", "网段", 0},   {"\xe7", "a", 1},  // bytes above 0x7F compare unsigned
    };
    for (const Case& c : cases) {
        const int got = common::CompareNoCase(c.a, c.b);
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " / " << c.b;
    }
}

}  // namespace
