// The mail server's replies as the sender reads them: the reply's end and code, the EHLO
// keywords, and the challenges of CRAM-MD5 and DIGEST-MD5.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "farm/ops/smtp_auth.h"
#include "farm/ops/smtp_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)farm_ops::FinalReplyCode(text);
    for (const char* keyword : {"AUTH", "LOGIN", "PLAIN", "CRAM-MD5", "DIGEST-MD5", "STARTTLS", "8BITMIME"}) {
        (void)farm_ops::ReplyHasKeyword(text, keyword);
    }
    if (text.size() >= 4) {
        if (auto challenge = farm_ops::Base64Decode(text.substr(4))) {
            farm_ops::DigestChallenge parsed;
            if (farm_ops::ParseDigestChallenge(*challenge, parsed)) {
                farm_ops::DigestAnswerInput in;
                in.nonce = parsed.nonce;
                in.realm = parsed.realm;
                (void)farm_ops::DigestMd5AnswerText(in);
            }
            (void)farm_ops::CramMd5Answer("user", *challenge, "password");
        }
    }
    return 0;
}
