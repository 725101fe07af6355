#pragma once
// ADDR:PORT of a listening socket as an operator writes it: a dotted IPv4 address, an IPv6
// address in brackets, or nothing before the colon for every IPv4 address. Host names are
// refused: a listening address never waits on a name lookup. Port 0 asks for any free port.
#include <optional>
#include <string>
#include <string_view>

namespace common {

struct ListenAddress {
    std::string host;  // numeric, without brackets
    int port = 0;
    bool operator==(const ListenAddress&) const = default;
};

std::optional<ListenAddress> ParseListenAddress(std::string_view text);

// "host:port", with brackets around an IPv6 host.
std::string ListenAddressText(const ListenAddress& address);

}  // namespace common
