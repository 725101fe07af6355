/*
 * Parses and prints dotted IPv4 text as host-order integers. It also finds the local address of
 * the default route: it reads the kernel route table to pick an interface, then matches that
 * interface name against the getifaddrs list. The address list is always freed before returning,
 * whether or not a match was found.
 */
#include "common/ipv4.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace common {

std::optional<uint32_t> ParseIpv4(const std::string& text) {
    uint32_t value = 0;
    int parts = 0;
    std::size_t i = 0;
    while (parts < 4) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
        unsigned int part = 0;
        int digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            part = part * 10 + static_cast<unsigned int>(text[i] - '0');
            // A fourth digit fails even when the value would fit, so "0001.2.3.4" is refused;
            // values from 256 to 999 are caught by the next check.
            if (++digits > 3) return std::nullopt;
            ++i;
        }
        if (part > 255) return std::nullopt;
        value = (value << 8) | part;
        ++parts;
        if (parts < 4) {
            if (i >= text.size() || text[i] != '.') return std::nullopt;
            ++i;
        }
    }
    if (i != text.size()) return std::nullopt;
    return value;
}

bool IsDottedIpv4(const std::string& text) { return ParseIpv4(text).has_value(); }

std::string Ipv4Text(uint32_t h) {
    char buf[20];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", h >> 24, (h >> 16) & 255, (h >> 8) & 255, h & 255);
    return buf;
}

std::optional<LocalRoute> DefaultRouteAddress() {
    std::ifstream routes("/proc/net/route");
    std::string line, iface;
    std::getline(routes, line);  // header
    // The default route with the lowest metric; the first one wins a tie.
    unsigned long best = 0;
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string name, dest, gateway, flags, refcnt, use, mask;
        unsigned long metric = 0;
        fields >> name >> dest >> gateway >> flags >> refcnt >> use >> metric >> mask;
        // Only destination 00000000 with mask 00000000 is a default route; a line with fewer than
        // eight fields fails the stream and is skipped.
        if (!fields || dest != "00000000" || mask != "00000000") continue;
        if (!(std::stoul(flags, nullptr, 16) & 0x1 /*RTF_UP*/)) continue;
        // An empty iface makes the first default route the starting best whatever its metric;
        // later routes must have a strictly lower metric to replace it.
        if (iface.empty() || metric < best) {
            iface = name;
            best = metric;
        }
    }
    if (iface.empty()) return std::nullopt;

    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::optional<LocalRoute> found;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || iface != a->ifa_name) continue;
        LocalRoute r;
        r.interface = iface;
        // Only the first IPv4 entry of the interface is taken, even if the interface has several;
        // netmask stays 0 when the entry has none.
        r.address = ntohl(reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
        if (a->ifa_netmask) r.netmask = ntohl(reinterpret_cast<sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr);
        found = r;
        break;
    }
    freeifaddrs(list);
    return found;
}

}  // namespace common
