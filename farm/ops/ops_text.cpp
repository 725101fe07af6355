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

std::string_view TrimChars(std::string_view text, std::string_view chars) {
    const std::size_t first = text.find_first_not_of(chars);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(chars) - first + 1);
}

std::vector<std::string> SplitText(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (;;) {
        const std::size_t cut = text.find(separator, at);
        parts.emplace_back(text.substr(at, cut == std::string_view::npos ? std::string_view::npos : cut - at));
        if (cut == std::string_view::npos) return parts;
        at = cut + 1;
    }
}

}  // namespace farm_ops
