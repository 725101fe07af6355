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

}  // namespace common
