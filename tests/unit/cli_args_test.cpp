// The command-line programs' argument checks: targets and numbers.
#include "common/cli_args.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Accepted words are four dotted decimal parts of at most 255 each, optionally followed by = and
// exactly twelve hex digits. Fewer parts, names, colons, a non-hex digit and an empty MAC all
// fail.
TEST(ParseTargetWord, OnlyDottedQuadsWithAnOptionalTwelveDigitMac) {
    struct Case {
        const char* word;
        bool ok;
        const char* ip;
        const char* mac;
    };
    for (const Case& c : {
             Case{"192.168.1.20", true, "192.168.1.20", ""},
             Case{"10.0.0.1=0200AABBCCDD", true, "10.0.0.1", "0200AABBCCDD"},
             Case{"80", false, "", ""},
             Case{"1.2.3", false, "", ""},
             Case{"localhost", false, "", ""},
             Case{"1.2.3.256", false, "", ""},
             Case{"10.0.0.1=", false, "", ""},
             Case{"10.0.0.1=02:00:aa:bb:cc:dd", false, "", ""},
             Case{"10.0.0.1=0200AABBCCDG", false, "", ""},
             Case{"-all", false, "", ""},
         }) {
        SCOPED_TRACE(c.word);
        std::string ip, mac, error;
        EXPECT_EQ(common::ParseTargetWord(c.word, ip, mac, error), c.ok);
        if (c.ok) {
            EXPECT_EQ(ip, c.ip);
            EXPECT_EQ(mac, c.mac);
        } else {
            // Every word here is non-empty, so each rejection must carry "not a" in its message;
            // the empty pattern of the other branch would match anything.
            EXPECT_NE(error.find(c.word[0] ? "not a" : ""), std::string::npos) << error;
        }
    }
}

TEST(ParseIntArgument, WholeNumbersWithinTheRange) {
    struct Case {
        const char* text;
        bool ok;
        long long value;
    };
    // The range -40 to 200 is inclusive at both ends. Only an optional sign and decimal digits
    // pass, so "8O" (a letter O), "1e3", a leading space and a value beyond long long are all
    // refused.
    for (const Case& c : {Case{"80", true, 80}, Case{"-40", true, -40}, Case{"+5", true, 5}, Case{"abc", false, 0},
                          Case{"", false, 0}, Case{"8O", false, 0}, Case{"1e3", false, 0}, Case{"201", false, 0},
                          Case{"-41", false, 0}, Case{"99999999999999999999", false, 0}, Case{" 5", false, 0}}) {
        SCOPED_TRACE(c.text);
        long long v = 0;
        std::string error;
        EXPECT_EQ(common::ParseIntArgument(c.text, -40, 200, "LOW", v, error), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        } else {
            // The message names the argument, both bounds and the rejected text in quotes.
            EXPECT_EQ(error, std::string("LOW takes a whole number from -40 to 200, not '") + c.text + "'");
        }
    }
}

}  // namespace
