#pragma once
// The MAC address of a neighbour in the PC's own network, from the kernel's neighbour table.
// Linux resolves a neighbour when traffic goes to it, so the table is read after the probe's
// connect attempts; an address that never answered ARP has no complete entry.
#include <string>
#include <string_view>

namespace farm {

// The MAC of `ip` in the text of /proc/net/arp: the first complete entry, as 12 lower-case hex
// digits without separators; empty when there is none.
std::string NeighbourMacFromTable(std::string_view table, std::string_view ip);

// Reads the neighbour table of the calling thread's network namespace.
std::string LookupNeighbourMac(const std::string& ip);

// LookupNeighbourMac, asked once more when the first answer is empty.
std::string ResolveNeighbourMac(const std::string& ip);

// True when both dotted addresses agree up to their last ".", the test for "same /24".
bool SameSlash24(std::string_view a, std::string_view b);

}  // namespace farm
