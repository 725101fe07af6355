/*
 * Sorts the station list by one of three columns. Each column has its own comparison turned into a
 * three-way result. ListSortState keeps one direction per column and flips it after every sort.
 */
#include "station/core/list_sort.h"

#include <arpa/inet.h>

#include <algorithm>

#include "common/ini_profile.h"
#include "common/strings.h"

namespace station {

bool IsSortableColumn(int column) { return column == kColIp || column == kColRunTime || column == kColHostName; }

uint32_t AddressSortKey(const std::string& ip) {
    in_addr addr{};
    if (::inet_pton(AF_INET, ip.c_str(), &addr) != 1) return 0xFFFFFFFFu;  // as inet_addr's INADDR_NONE
    const auto* b = reinterpret_cast<const uint8_t*>(&addr.s_addr);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

int CompareRunTime(const std::string& a, const std::string& b) {
    // "100" is larger than "99" by length alone. The numbers are compared only when the lengths
    // match.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const long long x = common::LeadingInt(a), y = common::LeadingInt(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

int CompareHostName(const std::string& a, const std::string& b) {
    const int c = common::CompareNoCase(a, b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

bool ListSortState::Sort(std::vector<ListRow>& rows, int column) {
    if (!IsSortableColumn(column)) return false;
    // The directions start false (value-initialized), so a column's first click sorts descending.
    const bool ascending = ascending_[static_cast<std::size_t>(column)];
    auto compare = [column](const ListRow& x, const ListRow& y) {
        const std::string& a = x[static_cast<std::size_t>(column)];
        const std::string& b = y[static_cast<std::size_t>(column)];
        if (column == kColIp) {
            const uint32_t ka = AddressSortKey(a), kb = AddressSortKey(b);
            return ka < kb ? -1 : ka > kb ? 1 : 0;
        }
        return column == kColRunTime ? CompareRunTime(a, b) : CompareHostName(a, b);
    };
    // The three-way result becomes a strict ordering, and ties keep their earlier order.
    std::stable_sort(rows.begin(), rows.end(), [&](const ListRow& x, const ListRow& y) {
        const int c = compare(x, y);
        return ascending ? c < 0 : c > 0;
    });
    ascending_[static_cast<std::size_t>(column)] = !ascending;
    return true;
}

}  // namespace station
