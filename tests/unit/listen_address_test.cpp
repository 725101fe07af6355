#include "common/listen_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using common::ListenAddress;

TEST(ListenAddress, Table) {
    struct Case {
        std::string text;
        std::optional<ListenAddress> parsed;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1:9410", ListenAddress{"127.0.0.1", 9410}},
        {":9410", ListenAddress{"0.0.0.0", 9410}},
        {"0.0.0.0:0", ListenAddress{"0.0.0.0", 0}},
        {"[::1]:65535", ListenAddress{"::1", 65535}},
        {"[::]:80", ListenAddress{"::", 80}},
        {"127.0.0.1:65536", std::nullopt},
        {"127.0.0.1:", std::nullopt},
        {"127.0.0.1:+80", std::nullopt},
        {"127.0.0.1:0080x", std::nullopt},
        {"127.0.0.1:000080", std::nullopt},
        {"127.0.0.1", std::nullopt},
        {"localhost:80", std::nullopt},  // no name lookups
        {"::1:80", std::nullopt},        // IPv6 needs its brackets
        {"[127.0.0.1]:80", std::nullopt},
        {"[::1:80", std::nullopt},
        {"1.2.3:80", std::nullopt},
        {"256.1.1.1:80", std::nullopt},
        {std::string("127.0.0.1\0x:80", 13), std::nullopt},
        {"", std::nullopt},
    };
    // One loop covers every row, so the streamed input text is what tells a failing row apart.
    for (const Case& c : cases) EXPECT_EQ(common::ParseListenAddress(c.text), c.parsed) << c.text;
}

TEST(ListenAddress, TextRoundTrips) {
    // Each text is already in the printed form; a shorthand like ":9410" is left out because it
    // parses to host 0.0.0.0.
    for (const char* text : {"127.0.0.1:9410", "[::1]:80", "0.0.0.0:0"}) {
        const auto parsed = common::ParseListenAddress(text);
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(common::ListenAddressText(*parsed), text);
    }
}

}  // namespace
