/*
 * Sums terminal columns by decoding UTF-8 one code point at a time and looking each up in two
 * small range tables, zero-width ranges first, then wide ones. A code point in neither table
 * counts one column.
 */
#include "common/display_width.h"

#include <cstdint>

namespace common {

namespace {

struct Range {
    char32_t first;
    char32_t last;
};

constexpr Range kWide[] = {
    {0x1100, 0x115F}, {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF}, {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

constexpr Range kZero[] = {
    {0x0300, 0x036F}, {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
};

bool In(const Range* begin, const Range* end, char32_t c) {
    for (const Range* r = begin; r != end; ++r) {
        if (c >= r->first && c <= r->last) return true;
    }
    return false;
}

// The code point at `i`, moving `i` past it; a malformed sequence counts as one character.
char32_t Next(std::string_view text, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i++]);
    // A byte below 0xC0, ASCII or a stray continuation byte, takes no extra bytes and counts as
    // one character by itself.
    const std::size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    if (extra == 0) return lead;
    // A sequence cut off by the end of text yields U+FFFD; its remaining bytes are then read as
    // single characters.
    if (extra > text.size() - i) return 0xFFFD;
    // The mask keeps the lead's payload bits. For example, E4 B8 AD gives 0x04, then 0x138, then
    // 0x4E2D, which the wide table counts as two columns.
    char32_t c = lead & (0x3F >> extra);
    for (std::size_t k = 0; k < extra; ++k) {
        const auto cont = static_cast<unsigned char>(text[i]);
        if ((cont & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (cont & 0x3F);
        ++i;
    }
    return c;
}

}  // namespace

std::size_t DisplayWidth(std::string_view utf8) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t c = Next(utf8, i);
        if (In(std::begin(kZero), std::end(kZero), c)) continue;
        width += In(std::begin(kWide), std::end(kWide), c) ? 2 : 1;
    }
    return width;
}

}  // namespace common
