/*
 * Tests the shared network helpers: strict dotted-quad IPv4 checking and conversion between text
 * and a 32-bit value, and the taking of common command-line options. TakeCommonOptions pulls its
 * own options out of an argument vector wherever they stand, fills a CliCommon and leaves every
 * other argument in order. Bad values make it return false with a non-empty error. OverridePorts
 * then lays only the ports actually given on the command line over the ones read from the config.
 */
#include <gtest/gtest.h>

#include "common/cli_options.h"
#include "common/ipv4.h"

namespace {

TEST(Ipv4, StrictDottedQuads) {
    struct Case {
        const char* text;
        bool ok;
    };
    // A quad must have exactly four parts, each at most 255, with no padding zeros, no blanks at
    // either end and nothing after it.
    const Case cases[] = {
        {"10.0.0.5", true},   {"255.255.255.255", true}, {"0.0.0.0", true},   {"256.1.1.1", false},
        {"1.2.3", false},     {"1.2.3.4.5", false},      {" 1.2.3.4", false}, {"1.2.3.4 ", false},
        {"../../etc", false}, {"1.2.3.4/../x", false},   {"", false},         {"0001.2.3.4", false},
    };
    for (const auto& c : cases) EXPECT_EQ(common::IsDottedIpv4(c.text), c.ok) << c.text;
    // The first octet lands in the high byte: 192, 168, 1 and 10 are 0xC0, 0xA8, 0x01 and 0x0A.
    EXPECT_EQ(common::ParseIpv4("192.168.1.10"), 0xC0A8010Au);
    EXPECT_EQ(common::Ipv4Text(0xC0A8010Au), "192.168.1.10");
}

TEST(CliOptions, TakesCommonOptionsAnywhere) {
    // Common options sit both before and after the command word, so they are recognised at any
    // position.
    std::vector<std::string> args = {"--api-port", "14029", "scan", "10.0.0.1-5", "--lang", "en", "--json"};
    common::CliCommon opts;
    std::string error;
    ASSERT_TRUE(common::TakeCommonOptions(args, opts, error)) << error;
    EXPECT_EQ(opts.ports.api, 14029);
    EXPECT_TRUE(opts.apiPortGiven);
    EXPECT_EQ(opts.lang, common::Lang::En);
    // --json is not a common option, so it stays in place after the taken pairs are removed.
    EXPECT_EQ(args, (std::vector<std::string>{"scan", "10.0.0.1-5", "--json"}));
}

TEST(CliOptions, RefusesBadValues) {
    // The cases are a zero port, a port above 65535, an unknown language, a non-numeric timeout
    // and an option with no value after it.
    const std::vector<std::vector<std::string>> bad = {
        {"--api-port", "0"}, {"--svc-port", "70000"}, {"--lang", "fr"}, {"--timeout", "abc"}, {"--config"}};
    for (auto args : bad) {
        common::CliCommon opts;
        std::string error;
        EXPECT_FALSE(common::TakeCommonOptions(args, opts, error)) << args[0];
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace

namespace {

TEST(CliOptions, OnlyGivenPortsOverrideTheConfig) {
    // 4350 given explicitly must win over a config value, though it equals the default.
    std::vector<std::string> args = {"--svc-port", "4350", "--broadcast", "10.0.0.255", "exec"};
    common::CliCommon opts;
    std::string error;
    ASSERT_TRUE(common::TakeCommonOptions(args, opts, error)) << error;
    common::NetPorts fromConfig;
    fromConfig.api = 14029;
    fromConfig.svc = 14350;
    fromConfig.boardUdp = 16667;
    // api and boardUdp are not given on the command line and keep the config values; svc is taken
    // from the options.
    const common::NetPorts merged = common::OverridePorts(fromConfig, opts);
    EXPECT_EQ(merged.api, 14029);
    EXPECT_EQ(merged.svc, 4350);
    EXPECT_EQ(merged.boardUdp, 16667);
    EXPECT_EQ(merged.broadcast, "10.0.0.255");
}

}  // namespace
