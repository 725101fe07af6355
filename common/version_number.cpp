#include "common/version_number.h"

#include <cctype>

namespace common {

long long VersionNumber(std::string_view dotted) {
    long long value = 0;
    std::size_t i = 0;
    for (; i < dotted.size() && dotted[i] != '.'; ++i) {
        if (std::isdigit(static_cast<unsigned char>(dotted[i]))) value = value * 10 + (dotted[i] - '0');
    }
    while (i < dotted.size()) {
        ++i;  // the dot
        long long part = 0;
        std::size_t j = i;
        while (j < dotted.size() && std::isdigit(static_cast<unsigned char>(dotted[j]))) {
            part = part * 10 + (dotted[j] - '0');
            ++j;
        }
        value = value * 100 + part;
        while (j < dotted.size() && dotted[j] != '.') ++j;
        i = j;
    }
    return value;
}

}  // namespace common
