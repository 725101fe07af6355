#pragma once
// Reading the mail server's replies: where a reply ends, its code, and the keywords of the
// EHLO reply. Plain functions over the text received so far, so that a fuzzer and table tests
// call them without a socket.
#include <optional>
#include <string_view>

namespace farm_ops {

// The code of the reply's final line, once it has arrived. A reply may come in pieces and
// run over several lines ("250-..."); its final line is the first complete line (ending with
// CR LF) that is longer than four characters with its CR LF, starts with three digits and is
// either those digits alone or has a space as its fourth character. Nothing until then.
std::optional<int> FinalReplyCode(std::string_view received);

// Whether the reply names the keyword (any case) as a word: after the first character, right
// after a space, "-" or "=", and followed by a space, "=" or CR LF. "AUTH", "LOGIN",
// "STARTTLS" ... in an EHLO reply.
bool ReplyHasKeyword(std::string_view reply, std::string_view keyword);

}  // namespace farm_ops
