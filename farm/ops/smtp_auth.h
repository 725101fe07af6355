#pragma once
// The pieces of SMTP authentication (RFC 4954): base64 (RFC 4648), MD5 (RFC 1321) and
// HMAC-MD5 (RFC 2104) from OpenSSL, the CRAM-MD5 answer (RFC 2195) and the DIGEST-MD5 answer
// (RFC 2831). Pure functions: the sender feeds them the server's challenges.
#include <optional>
#include <string>
#include <string_view>

namespace farm_ops {

// Standard alphabet, trailing "=", no line breaks.
std::string Base64Encode(std::string_view bytes);
// Blanks, CR and LF are skipped; anything else outside the alphabet (or a broken end) gives
// nothing.
std::optional<std::string> Base64Decode(std::string_view text);

// 16 raw bytes, and their 32 lower-case hexadecimal digits.
std::string Md5Raw(std::string_view bytes);
std::string Md5Hex(std::string_view bytes);
std::string HexLower(std::string_view bytes);

// HMAC-MD5 of the challenge keyed with the password, as 32 lower-case digits.
std::string CramMd5Digest(std::string_view challenge, std::string_view password);
// What the client sends: base64 of the login, a space and the digest.
std::string CramMd5Answer(std::string_view login, std::string_view challenge, std::string_view password);

// The fields the client takes from a DIGEST-MD5 challenge. The value of each starts seven
// characters after the first occurrence of its word (word, "=", double quote) and ends before
// the next double quote.
struct DigestChallenge {
    std::string nonce;
    std::optional<std::string> realm;
};
// False when the nonce is missing or a value has no closing double quote (the server's
// "bad digest MD5 response").
bool ParseDigestChallenge(std::string_view challenge, DigestChallenge& out);

struct DigestAnswerInput {
    std::string login;
    std::string password;
    std::optional<std::string> realm;
    std::string nonce;
    std::string cnonce;
    std::string nonceCount = "00000001";
    std::string qop = "auth";
    std::string digestUri;  // "smtp/" and the server's address
};
// The "response" value: 32 lower-case digits.
std::string DigestMd5Response(const DigestAnswerInput& in);
// charset=utf-8,username="..",[realm="..",]nonce="..",nc=..,cnonce="..",digest-uri="..",
// response=..,qop=..
std::string DigestMd5AnswerText(const DigestAnswerInput& in);

}  // namespace farm_ops
