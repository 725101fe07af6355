/*
 * Finds the hardware address of an IPv4 neighbour by parsing the text of the kernel's ARP table.
 * The heading line is skipped and each line is split into whitespace fields. The first line whose
 * address matches, whose flags carry the complete bit and whose MAC is well formed and not all
 * zero gives the result as 12 lower-case hex digits. SameSlash24 compares two addresses as text up
 * to their last dot.
 */
#include "farm/core/arp_lookup.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace farm {

namespace {

// ATF_COM: the entry holds a resolved hardware address.
constexpr unsigned long kCompleteFlag = 0x2;

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "aa:bb:cc:dd:ee:ff" -> "aabbccddeeff"; empty for anything else.
std::string CompactMac(std::string_view text) {
    // Six two-digit groups joined by five colons make 6*2+5 = 17 characters; any other length is
    // refused before the loop.
    if (text.size() != 17) return {};
    std::string mac;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i % 3 == 2) {
            if (c != ':') return {};
            continue;
        }
        if (!IsHex(c)) return {};
        mac += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    }
    // An all-zero address such as 00:00:00:00:00:00 is refused just like a malformed one.
    if (mac.find_first_not_of('0') == std::string::npos) return {};  // an incomplete entry
    return mac;
}

}  // namespace

std::string NeighbourMacFromTable(std::string_view table, std::string_view ip) {
    std::istringstream in{std::string(table)};
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string address, hwType, flags, hwAddress;
        if (!(fields >> address >> hwType >> flags >> hwAddress)) continue;
        if (address != ip) continue;
        // Flags are hex text such as "0x2"; strtoul accepts the 0x prefix in base 16, and text it
        // cannot parse gives 0, so that line is skipped.
        if ((std::strtoul(flags.c_str(), nullptr, 16) & kCompleteFlag) == 0) continue;
        std::string mac = CompactMac(hwAddress);
        if (!mac.empty()) return mac;
    }
    return {};
}

std::string LookupNeighbourMac(const std::string& ip) {
    std::ifstream file("/proc/net/arp");
    if (!file) return {};
    std::ostringstream text;
    text << file.rdbuf();
    return NeighbourMacFromTable(text.str(), ip);
}

std::string ResolveNeighbourMac(const std::string& ip) {
    std::string mac = LookupNeighbourMac(ip);
    return mac.empty() ? LookupNeighbourMac(ip) : mac;
}

bool SameSlash24(std::string_view a, std::string_view b) {
    const std::size_t da = a.rfind('.');
    const std::size_t db = b.rfind('.');
    if (da == std::string_view::npos || db == std::string_view::npos) return false;
    return a.substr(0, da) == b.substr(0, db);
}

}  // namespace farm
