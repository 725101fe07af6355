/*
 * Parts are kept as digit strings without leading zeros, so a longer string is the larger number:
 * CompareParts orders by length first, then by the digits.
 */
#include "common/version_number.h"

#include <algorithm>

namespace common {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string WithoutLeadingZeros(std::string digits) {
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? std::string() : digits.substr(first);
}

int CompareParts(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

std::optional<VersionParts> ReadVersion(std::string_view dotted) {
    VersionParts v;
    std::size_t i = 0;
    std::string digits;
    bool any = false;
    // The first part takes every digit before the first dot: "V2a1" reads 21.
    for (; i < dotted.size() && dotted[i] != '.'; ++i) {
        if (IsDigit(dotted[i])) {
            digits += dotted[i];
            any = true;
        }
    }
    if (!any) return std::nullopt;
    v.parts.push_back(WithoutLeadingZeros(std::move(digits)));
    while (i < dotted.size()) {
        // For "2.1." the last dot moves i to the end, j equals i and the text is refused.
        ++i;  // the dot
        std::size_t j = i;
        while (j < dotted.size() && IsDigit(dotted[j])) ++j;
        if (j == i) return std::nullopt;
        v.parts.push_back(WithoutLeadingZeros(std::string(dotted.substr(i, j - i))));
        while (j < dotted.size() && dotted[j] != '.') ++j;
        i = j;
    }
    return v;
}

int CompareVersions(const VersionParts& a, const VersionParts& b) {
    // A missing part compares as "", so "2.1" against "2.1.0" compares "" with "" and gives 0.
    static const std::string kZero;
    const std::size_t n = std::max(a.parts.size(), b.parts.size());
    for (std::size_t k = 0; k < n; ++k) {
        const std::string& x = k < a.parts.size() ? a.parts[k] : kZero;
        const std::string& y = k < b.parts.size() ? b.parts[k] : kZero;
        if (const int c = CompareParts(x, y); c != 0) return c;
    }
    return 0;
}

}  // namespace common
