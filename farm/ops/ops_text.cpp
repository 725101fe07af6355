/*
 * Splits a text at every separator into owned strings with empty parts kept, so "a;;b" gives
 * three, a trailing separator a final empty part, and an empty text one empty part.
 */
#include "farm/ops/ops_text.h"

namespace farm_ops {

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
