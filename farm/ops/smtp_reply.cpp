/*
 * Both functions read the raw text received so far and keep no state, so the caller passes the
 * whole buffer again after each read.
 */
#include "farm/ops/smtp_reply.h"

#include "common/strings.h"

namespace farm_ops {

namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }

bool SameNoCase(std::string_view text, std::size_t at, std::string_view word) {
    return at <= text.size() && common::EqualsNoCase(text.substr(at, word.size()), word);
}

}  // namespace

std::optional<int> FinalReplyCode(std::string_view received) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = received.find("\r\n", start);
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view line = received.substr(start, end - start);
        start = end + 2;
        if (line.size() + 2 <= 4) continue;
        if (!Digit(line[0]) || !Digit(line[1]) || !Digit(line[2])) continue;
        // For "250-SIZE 10\r\n250 OK\r\n" the first line is skipped for its "-" and 250 comes from
        // the second; a last line still lacking its CR LF yields nothing.
        if (line.size() == 3 || line[3] == ' ') {
            return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
        }
    }
}

bool ReplyHasKeyword(std::string_view reply, std::string_view keyword) {
    if (keyword.empty()) return false;
    // Starting at 1 means a keyword at the very start never counts, and one with nothing after it
    // is refused too; in "250-AUTH LOGIN\r\n" LOGIN matches through its CR LF.
    for (std::size_t at = 1; at + keyword.size() <= reply.size(); ++at) {
        const char before = reply[at - 1];
        if (before != ' ' && before != '-' && before != '=') continue;
        if (!SameNoCase(reply, at, keyword)) continue;
        const std::size_t after = at + keyword.size();
        if (after == reply.size()) continue;
        const char next = reply[after];
        if (next == ' ' || next == '=') return true;
        if (next == '\r' && after + 1 < reply.size() && reply[after + 1] == '\n') return true;
    }
    return false;
}

}  // namespace farm_ops
