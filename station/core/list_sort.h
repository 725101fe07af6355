#pragma once
// The station list's column sort: only the address, run-time and host-name columns sort, each
// click flips that column's direction, and the first click of each puts the largest first.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "station/core/datagram_listing.h"

namespace station {

inline constexpr int kColIndex = 0, kColIp = 1, kColMask = 2, kColGateway = 3, kColMac = 4, kColRunTime = 5,
                     kColTemperature = 6, kColVersion = 7, kColHostName = 8;

bool IsSortableColumn(int column);

// The address as the list compares it: a 32-bit number whose most significant byte is the
// last octet (the address in network order read as a little-endian number).
uint32_t AddressSortKey(const std::string& ip);

// Run times: the longer text first, then the larger leading number.
int CompareRunTime(const std::string& a, const std::string& b);
// Host names without regard to case.
int CompareHostName(const std::string& a, const std::string& b);

// Direction of each sortable column; the first click sorts descending.
class ListSortState {
public:
    // Sorts rows by the column (stable: equal rows keep their order) and flips its direction.
    // False, and nothing changes, for a column that does not sort.
    bool Sort(std::vector<ListRow>& rows, int column);

private:
    std::array<bool, kListColumns> ascending_{};
};

}  // namespace station
