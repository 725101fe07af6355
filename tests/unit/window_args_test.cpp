// A window program's command line: its own options beside the common ones; every mistake
// refused.
#include "frontend/window_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Discards the usage text, so refused parses print nothing here.
void NoUsage(std::FILE*) {}

struct Parsed {
    bool ok = false;
    bool snapshot = false;
    bool scan = false;
    std::string dir;
    common::CliCommon cli;
};

// Puts the program name in front as argv[0]. "--snapshot" is given a string to fill, so it takes
// the next word as its folder. "--scan" only sets its flag.
Parsed Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "rigvane");
    Parsed p;
    const frontend::WindowOption own[] = {{"--snapshot", &p.snapshot, &p.dir}, {"--scan", &p.scan}};
    p.ok = frontend::TakeWindowArgs("rigvane", static_cast<int>(args.size()), args.data(), own, p.cli, NoUsage);
    return p;
}

TEST(WindowArgs, OwnAndCommonOptionsInAnyOrder) {
    // Own and common options are mixed in any order. "300" is stored unchanged as timeoutMs, and
    // giving "--api-port" sets apiPortGiven.
    const Parsed p = Parse({"--timeout", "300", "--snapshot", "/tmp/shots", "--scan", "--api-port", "4100"});
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.snapshot);
    EXPECT_TRUE(p.scan);
    EXPECT_EQ(p.dir, "/tmp/shots");
    EXPECT_EQ(p.cli.timeoutMs, 300);
    EXPECT_TRUE(p.cli.apiPortGiven);

    const Parsed none = Parse({});
    ASSERT_TRUE(none.ok);
    EXPECT_FALSE(none.snapshot);
    EXPECT_FALSE(none.scan);
}

TEST(WindowArgs, MistakesAreRefused) {
    const std::vector<std::vector<const char*>> cases = {
        {"--snapshot"},         // no folder
        {"--bogus"},            // unknown
        {"--scan", "extra"},    // a stray word
        {"--timeout", "soon"},  // a common option's bad value
        {"--api-port"},         // a common option without its value
    };
    // Every case must be refused. The first word labels a failure.
    for (const auto& c : cases) EXPECT_FALSE(Parse(c).ok) << c.front();
}

TEST(WindowArgs, HelpIsSeenAnywhere) {
    const char* with[] = {"scoutrel", "--config", "x.ini", "-h"};
    const char* without[] = {"scoutrel", "--config", "x.ini"};
    // argc counts the program name. "-h" is found even after another option and its value.
    EXPECT_TRUE(frontend::AsksForHelp(4, with));
    EXPECT_FALSE(frontend::AsksForHelp(3, without));
}

}  // namespace
