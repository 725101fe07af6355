/*
 * Rewrites outside text into valid UTF-8, turning each byte that starts no well-formed sequence
 * into U+FFFD. The terminal variant also writes control characters as visible escapes. A shared
 * decoder measures each sequence, and a template walks the text, handing each sequence to a
 * callback for its use. The JSON check only scans raw bytes.
 */
#include "common/safe_text.h"

#include <cstdint>
#include <cstdio>

namespace common {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at `i`, or 0; `cp` receives its code point.
std::size_t SequenceAt(std::string_view s, std::size_t i, uint32_t& cp) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    std::size_t len;
    uint32_t min;
    // Lead bytes C0 and C1 are refused here because they can only start overlong two-byte forms;
    // F5 and above would exceed U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Rejects overlong forms such as E0 80 80 (code point 0, below 0x800), UTF-16 surrogates, and
    // anything above U+10FFFF.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// Calls keep(codePoint, sequence) for each well-formed sequence and appends U+FFFD for each
// byte that belongs to none.
template <typename Keep>
std::string Rewritten(std::string_view bytes, Keep keep) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        uint32_t cp = 0;
        const std::size_t len = SequenceAt(bytes, i, cp);
        if (len == 0) {
            out += kReplacement;
            // Only one byte is skipped, so the bytes after a broken lead are tried again on their
            // own; "\xE2\x82" at the end yields two U+FFFD.
            ++i;
            continue;
        }
        keep(out, cp, bytes.substr(i, len), bytes.substr(i + len));
        i += len;
    }
    return out;
}

}  // namespace

std::string ValidUtf8(std::string_view bytes) {
    return Rewritten(bytes,
                     [](std::string& out, uint32_t, std::string_view seq, std::string_view) { out.append(seq); });
}

std::string TerminalText(std::string_view bytes, bool keepLineBreaks) {
    return Rewritten(
        bytes, [keepLineBreaks](std::string& out, uint32_t cp, std::string_view seq, std::string_view rest) {
            const bool control = cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F);
            // A CR counts as a line break only when LF follows it, so a lone CR, which could
            // overwrite the line, is escaped.
            const bool lineBreak = cp == '\n' || cp == '\t' || (cp == '\r' && !rest.empty() && rest[0] == '\n');
            if (!control || (keepLineBreaks && lineBreak)) {
                out.append(seq);
                return;
            }
            char esc[8];
            std::snprintf(esc, sizeof esc, cp < 0x80 ? "\\x%02x" : "\\u%04x", static_cast<unsigned>(cp));
            out += esc;
        });
}

bool JsonSafeText(std::string_view text) {
    for (unsigned char c : text) {
        if (c == '"' || c == '\\' || c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

}  // namespace common
