// Terminal columns of UTF-8 texts, whatever the process's locale.
#include "common/display_width.h"

#include <gtest/gtest.h>

namespace {

TEST(DisplayWidth, WideCharactersTakeTwoColumnsAndMarksNone) {
    const struct {
        const char* text;
        std::size_t width;
    } cases[] = {
        {"", 0},
        {"10.20.1.11", 10},
        {"网段", 4},
        {"IP地址", 6},
        {"低算力 Low", 10},
        {"ＱＶ", 4},       // full-width Latin
        {"e\xCC\x81", 1},  // e and a combining acute accent
        {"\xFF", 1},       // a byte that starts nothing
        {"\xE7\xBD", 2},   // a cut sequence: one replacement, then a stray byte
        {"\xF0\x9F\x98\x80", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(common::DisplayWidth(c.text), c.width) << c.text;
}

}  // namespace
