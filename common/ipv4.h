#pragma once
// Dotted IPv4 text and the local address of the default route.
#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>

namespace common {

// Strict dotted quad: four decimal numbers 0..255, nothing else (no spaces, no "1.2.3").
bool IsDottedIpv4(const std::string& text);
// Host-order value of a dotted quad, or nothing.
std::optional<uint32_t> ParseIpv4(const std::string& text);
std::string Ipv4Text(uint32_t hostOrder);

struct LocalRoute {
    std::string interface;
    uint32_t address = 0;  // host order
    uint32_t netmask = 0;  // host order
};

// The IPv4 address of the interface that carries the default route (/proc/net/route and
// getifaddrs); nothing when the machine has no default route.
std::optional<LocalRoute> DefaultRouteAddress();

}  // namespace common
