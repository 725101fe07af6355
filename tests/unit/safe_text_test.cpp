// Outside text made safe for JSON documents and terminals.
#include "common/safe_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// U+FFFD encoded as UTF-8. Each bad byte becomes one of these.
const std::string kFffd = "\xEF\xBF\xBD";

// Every byte of a malformed sequence is replaced on its own: two for an overlong pair, three for a
// surrogate, four for a value above U+10FFFF. A NUL byte is valid UTF-8 and is kept.
TEST(ValidUtf8, KeepsWellFormedTextAndReplacesEveryBadByte) {
    struct Case {
        std::string in;
        std::string out;
    };
    for (const Case& c : {
             Case{"QV-J3 矿机", "QV-J3 矿机"},
             Case{"a\xFF"
                  "b",
                  "a" + kFffd + "b"},
             Case{"\xC0\xAF", kFffd + kFffd},                          // overlong '/'
             Case{"\xED\xA0\x80", kFffd + kFffd + kFffd},              // a surrogate
             Case{"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
             Case{"\xE4\xB8", kFffd + kFffd},                          // cut short at the end
             Case{"\xB0\xA1", kFffd + kFffd},                          // GBK "啊"
             Case{std::string("a\0b", 3), std::string("a\0b", 3)},
         }) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(common::ValidUtf8(c.in), c.out);
    }
}

TEST(TerminalText, ControlCharactersAreShownNotObeyed) {
    struct Case {
        std::string in;
        bool keepLineBreaks;
        std::string out;
    };
    for (const Case& c : {
             Case{"\x1b]0;owned\x07host", false, "\\x1b]0;owned\\x07host"},
             Case{"\x1b[2J", true, "\\x1b[2J"},
             Case{"line1\r\nline2\tx", true, "line1\r\nline2\tx"},
             Case{"line1\r\nline2", false, "line1\\x0d\\x0aline2"},
             Case{"a\rb", true, "a\\x0db"},  // a lone CR would overwrite the line
             Case{std::string("nul\0", 4), false, "nul\\x00"},
             Case{"del\x7f", false, "del\\x7f"},
             Case{"c1\xC2\x9B"
                  "31m",
                  false, "c1\\u009b31m"},
             Case{"bad\xFF", false, "bad" + kFffd},
             Case{"版本 1.0", false, "版本 1.0"},
         }) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(common::TerminalText(c.in, c.keepLineBreaks), c.out);
    }
}

}  // namespace
