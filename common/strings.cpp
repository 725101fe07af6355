/*
 * FormatV formats under a CNumericScope into a 512-byte stack buffer and allocates only when the
 * text is longer; the case and blank helpers change only ASCII bytes.
 */
#include "common/strings.h"

#include <cstdio>

#include "common/c_number.h"

namespace common {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string FormatV(const char* format, va_list args) {
    CNumericScope c;
    va_list copy;
    // The first vsnprintf uses up args, so a copy is kept for the second pass.
    va_copy(copy, args);
    char small[512];
    const int n = std::vsnprintf(small, sizeof small, format, args);
    std::string out;
    // A negative n is a format error and leaves out empty.
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
        out.assign(small, static_cast<std::size_t>(n));
    } else if (n >= 0) {
        // n excludes the terminator: a 600-byte result gives n = 600, so out is sized 601 for the
        // terminator vsnprintf writes, then cut to 600.
        out.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, copy);
        out.resize(static_cast<std::size_t>(n));
    }
    va_end(copy);
    return out;
}

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string out = FormatV(format, args);
    va_end(args);
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

int CompareNoCase(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const int x = static_cast<unsigned char>(Lower(a[i]));
        const int y = static_cast<unsigned char>(Lower(b[i]));
        // Bytes compare as unsigned, so a byte above 0x7F sorts after every ASCII letter.
        if (x != y) return x - y;
    }
    // Equal over the shorter length: "abc" sorts before "abcd".
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = Lower(c);
    return out;
}

std::string UpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = Upper(c);
    return out;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && Blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && Blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view Trim(std::string_view text, std::string_view chars) {
    const std::size_t first = text.find_first_not_of(chars);
    if (first == std::string_view::npos) return {};
    // For "xxabx" with chars "x", first is 2 and the last kept is 3, giving "ab".
    return text.substr(first, text.find_last_not_of(chars) - first + 1);
}

}  // namespace common
