#pragma once
// Outside text (device replies, host names, command output) made safe for where it goes:
// valid UTF-8 for JSON documents, no control sequences for a terminal.
#include <string>
#include <string_view>

namespace common {

// Each byte that does not belong to a well-formed UTF-8 sequence (overlong forms, surrogates
// and code points above U+10FFFF included) becomes U+FFFD; the rest is kept.
std::string ValidUtf8(std::string_view bytes);

// For a terminal: valid UTF-8 as above, and every control character (C0, DEL, C1; NUL
// included) written as \xNN or \u00NN so that no escape sequence reaches the terminal.
// With keepLineBreaks, LF, CR LF and TAB stay (multi-line command output).
std::string TerminalText(std::string_view bytes, bool keepLineBreaks = false);

// A text that can sit between the double quotes of a JSON string as it stands: no double
// quote, no backslash, no control character. Requests are built by splicing texts into a
// template, so anything else could end the string early and add members of its own.
bool JsonSafeText(std::string_view text);

}  // namespace common
