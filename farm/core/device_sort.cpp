/*
 * Orders device rows by one column at a time. CompareColumnTexts holds each column's rule for two
 * cell texts, and SortDeviceTable either turns each row of a numeric column into one double before
 * sorting, or sorts the remaining columns through CompareColumnTexts. Both paths end in a stable
 * sort inside DeviceTable, so rows that compare equal keep their order and the table moves their
 * styles with them.
 */
#include "farm/core/device_sort.h"

#include <cmath>
#include <cstdint>
#include <functional>

#include "common/ini_profile.h"
#include "common/ipv4.h"
#include "common/strings.h"

namespace farm {

namespace {

// Compares with < only, never by subtraction, so unsigned addresses cannot wrap: 1 minus
// 0xFFFFFFFF as uint32 would come out positive.
template <typename T>
int Sign(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Folds common::CompareNoCase's result down to -1, 0 or 1 to match Sign.
int CompareNoCase(const std::string& a, const std::string& b) {
    const int c = common::CompareNoCase(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// An unreadable address sorts as 255.255.255.255 would: after every real one.
std::uint32_t AddressValue(const std::string& text) { return common::ParseIpv4(text).value_or(0xFFFFFFFFu); }

// Adds LeadingInt of each blank-separated piece; in "600  625" the empty piece between the two
// blanks is skipped, leaving "600" and "625".
long long FrequencySum(const std::string& text) {
    long long sum = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find(' ', pos);
        if (end == std::string::npos) end = text.size();
        if (end > pos) sum += common::LeadingInt(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return sum;
}

}  // namespace

int CompareColumnTexts(int column, const std::string& a, const std::string& b) {
    switch (column) {
        case kColNo:
            return Sign(common::LeadingInt(a), common::LeadingInt(b));
        case kColIp:
            return Sign(AddressValue(a), AddressValue(b));
        case kColRunningTime:
            // A shorter text sorts first before any text comparison, so "2d" (2 characters) sorts
            // before "10h" (3 characters).
            if (a.size() != b.size()) return Sign(a.size(), b.size());
            return CompareNoCase(a, b);
        case kColState:
            if (a.size() != b.size()) return Sign(a.size(), b.size());
            return Sign(common::LeadingInt(a), common::LeadingInt(b));
        case kColHashrate: {
            // Hashrates jitter by fractions of a GH/s between reads; those count as equal so
            // that a sort does not shuffle miners that run alike.
            const double diff = std::trunc(common::LeadingReal(a) - common::LeadingReal(b));
            return diff < 0 ? -1 : (diff > 0 ? 1 : 0);
        }
        case kColPll:
            return Sign(FrequencySum(a), FrequencySum(b));
        default:
            return CompareNoCase(a, b);
    }
}

void SortDeviceTable(DeviceTable& table, int column, bool ascending) {
    // An out-of-range column leaves the table as it is and sends no change.
    if (column < 0 || column >= kDeviceColumnCount) return;
    // The numeric columns read each cell once; the order is the one CompareColumnTexts gives.
    std::function<double(const DeviceRow&)> number;
    // State and running time are not listed because their rule checks text length first; they take
    // the text path below.
    switch (column) {
        case kColNo:
            number = [](const DeviceRow& r) { return static_cast<double>(common::LeadingInt(r[kColNo])); };
            break;
        case kColIp:
            number = [](const DeviceRow& r) { return static_cast<double>(AddressValue(r[kColIp])); };
            break;
        case kColHashrate:
            number = [](const DeviceRow& r) { return common::LeadingReal(r[kColHashrate]); };
            break;
        case kColPll:
            number = [](const DeviceRow& r) { return static_cast<double>(FrequencySum(r[kColPll])); };
            break;
        default:
            break;
    }
    if (number) {
        const bool hashrate = column == kColHashrate;
        table.SortRowsByNumber(number, [ascending, hashrate](double a, double b) {
            // Descending tests diff > 0 instead of reversing the result, so ties keep their
            // current order in both directions.
            const double diff = hashrate ? std::trunc(a - b) : a - b;
            return ascending ? diff < 0 : diff > 0;
        });
        return;
    }
    table.SortRows([column, ascending](const DeviceRow& x, const DeviceRow& y) {
        const int c = CompareColumnTexts(column, x[column], y[column]);
        return ascending ? c < 0 : c > 0;
    });
}

}  // namespace farm
