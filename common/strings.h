#pragma once
// Text helpers every part uses: printf into a string of any length (format-checked by the
// compiler), ASCII case, comparison without regard to ASCII case, and trimming. Bytes above
// 0x7F (UTF-8 and GBK sequences) pass through untouched.
#include <cstdarg>
#include <string>
#include <string_view>

namespace common {

// printf into a string of any length, numbers in the "C" locale whatever the process's locale
// is; empty on a format error.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, va_list args);

bool EqualsNoCase(std::string_view a, std::string_view b);
// Negative, zero or positive as a sorts before, with or after b with ASCII letters folded to
// lower case, byte by byte (what strcasecmp gives in the "C" locale).
int CompareNoCase(std::string_view a, std::string_view b);
std::string LowerAscii(std::string_view text);
std::string UpperAscii(std::string_view text);

// Without the blanks, tabs, CRs and LFs at both ends.
std::string_view Trim(std::string_view text);
// Without the given characters at both ends.
std::string_view Trim(std::string_view text, std::string_view chars);

}  // namespace common
