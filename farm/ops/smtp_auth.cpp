/*
 * Implements the encodings and digests that SMTP login needs, as functions over byte strings.
 * Base64 and MD5 go through OpenSSL's EVP calls, and HMAC-MD5 goes through HMAC. The CRAM-MD5
 * answer chains HMAC, hex and base64. The DIGEST-MD5 answer takes nonce and realm from the
 * challenge and nests three MD5 rounds into its response field. An OpenSSL failure gives an empty
 * string rather than an error.
 */
#include "farm/ops/smtp_auth.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <vector>

namespace farm_ops {

std::string Base64Encode(std::string_view bytes) {
    // Room for four characters per started three bytes, plus the NUL that EVP_EncodeBlock writes.
    // For example, 5 bytes give 9, trimmed to the 8 returned.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        clean += c;
    }
    // Empty or whitespace-only input decodes to nothing. Otherwise the length must be whole quads,
    // since EVP_DecodeBlock reads four characters at a time.
    if (clean.empty()) return std::string();
    if (clean.size() % 4 != 0) return std::nullopt;
    std::string out(clean.size() / 4 * 3 + 1, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
    if (n < 0) return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t length = static_cast<std::size_t>(n);
    std::size_t pads = 0;
    // At most two trailing '=' count. "QQ==" decodes to 3 bytes, 2 of them padding, which leaves
    // 1.
    for (std::size_t i = clean.size(); i > 0 && clean[i - 1] == '=' && pads < 2; --i) ++pads;
    if (pads > length) return std::nullopt;
    out.resize(length - pads);
    return out;
}

std::string Md5Raw(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // On failure the result is empty, and Md5Hex then gives an empty hex text.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string HexLower(std::string_view bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        // High nibble first, so byte 0x3a gives "3a".
        out += kDigits[c >> 4];
        out += kDigits[c & 0x0f];
    }
    return out;
}

std::string Md5Hex(std::string_view bytes) { return HexLower(Md5Raw(bytes)); }

std::string CramMd5Digest(std::string_view challenge, std::string_view password) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // An empty key still needs a valid pointer.
    static const unsigned char kEmpty = 0;
    const void* key = password.empty() ? static_cast<const void*>(&kEmpty) : password.data();
    // HMAC returns null on failure, and the answer is then empty.
    if (!HMAC(EVP_md5(), key, static_cast<int>(password.size()),
              reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size(), digest, &length)) {
        return {};
    }
    return HexLower(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::string CramMd5Answer(std::string_view login, std::string_view challenge, std::string_view password) {
    std::string text(login);
    text += ' ';
    text += CramMd5Digest(challenge, password);
    return Base64Encode(text);
}

namespace {

// The quoted value of `word`: from seven characters after the word's first occurrence to the
// next double quote. Absent: nullopt with ok true; unterminated: ok false.
std::optional<std::string> QuotedValue(std::string_view text, std::string_view word, bool& ok) {
    ok = true;
    // In realm="x",nonce="abc" the word nonce is found at 10, so the value starts at 17 and ends
    // before the quote at 20, giving "abc". The two skipped characters are not checked.
    const std::size_t at = text.find(word);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t start = at + word.size() + 2;
    if (start > text.size()) {
        ok = false;
        return std::nullopt;
    }
    const std::size_t end = text.find('"', start);
    if (end == std::string_view::npos) {
        ok = false;
        return std::nullopt;
    }
    return std::string(text.substr(start, end - start));
}

}  // namespace

// out is written only after both lookups succeed, so a failed parse leaves it unchanged. A missing
// realm is allowed.
bool ParseDigestChallenge(std::string_view challenge, DigestChallenge& out) {
    bool ok = true;
    auto nonce = QuotedValue(challenge, "nonce", ok);
    if (!ok || !nonce) return false;
    auto realm = QuotedValue(challenge, "realm", ok);
    if (!ok) return false;
    out.nonce = std::move(*nonce);
    out.realm = std::move(realm);
    return true;
}

std::string DigestMd5Response(const DigestAnswerInput& in) {
    // The first hash stays raw (16 bytes), as RFC 2831's A1 needs. A missing realm hashes as an
    // empty one, although the answer text then omits it.
    const std::string userHash = Md5Raw(in.login + ":" + in.realm.value_or("") + ":" + in.password);
    const std::string ha1 = Md5Hex(userHash + ":" + in.nonce + ":" + in.cnonce);
    const std::string ha2 = Md5Hex("AUTHENTICATE:" + in.digestUri);
    return Md5Hex(ha1 + ":" + in.nonce + ":" + in.nonceCount + ":" + in.cnonce + ":" + in.qop + ":" + ha2);
}

std::string DigestMd5AnswerText(const DigestAnswerInput& in) {
    // nc, response and qop are written without quotes. realm appears only when the challenge had
    // one.
    std::string text = "charset=utf-8,username=\"" + in.login + "\"";
    if (in.realm) text += ",realm=\"" + *in.realm + "\"";
    text += ",nonce=\"" + in.nonce + "\"";
    text += ",nc=" + in.nonceCount;
    text += ",cnonce=\"" + in.cnonce + "\"";
    text += ",digest-uri=\"" + in.digestUri + "\"";
    text += ",response=" + DigestMd5Response(in);
    text += ",qop=" + in.qop;
    return text;
}

}  // namespace farm_ops
