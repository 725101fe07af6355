#include "farm/ops/ops_text.h"

#include <cstdarg>

namespace farm_ops {

std::string Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string out = common::FormatV(format, args);
    va_end(args);
    return out;
}

bool JsonSafeText(std::string_view text) {
    for (unsigned char c : text) {
        if (c == '"' || c == '\\' || c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

}  // namespace farm_ops
