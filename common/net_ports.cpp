/*
 * Parses a decimal port from 1 to 65535, with no sign or spaces; "0" and "65536" return false and
 * leave port unchanged.
 */
#include "common/net_ports.h"

#include <cctype>

namespace common {

bool ParsePort(const std::string& text, uint16_t& port) {
    if (text.empty() || text.size() > 5) return false;
    unsigned long v = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        v = v * 10 + static_cast<unsigned long>(c - '0');
    }
    if (v < 1 || v > 65535) return false;
    port = static_cast<uint16_t>(v);
    return true;
}

}  // namespace common
