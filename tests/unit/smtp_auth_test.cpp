// SMTP authentication pieces against the RFCs' own examples.
#include "farm/ops/smtp_auth.h"

#include <gtest/gtest.h>

namespace {

using namespace farm_ops;

TEST(SmtpAuth, CramMd5ReproducesRfc2195Example) {
    const std::string challenge = "<1896.697170952@postoffice.reston.mci.net>";
    // The server sends the challenge base64-encoded; the example's text decodes to it.
    EXPECT_EQ(Base64Decode("PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+"), challenge);
    // The digest is HMAC-MD5 of the challenge keyed by the password, written as 32 lowercase hex
    // digits.
    EXPECT_EQ(CramMd5Digest(challenge, "tanstaaftanstaaf"), "b913a602c7eda7a495b4e6e7334d3890");
    // The answer is the base64 of the user name, a blank and that digest.
    EXPECT_EQ(CramMd5Answer("tim", challenge, "tanstaaftanstaaf"), "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
}

TEST(SmtpAuth, CramMd5KeyLongerThanABlockIsDigestedFirst) {
    // RFC 2202 test case 6: HMAC-MD5 with an 80-byte key.
    const std::string key(80, '\xaa');
    EXPECT_EQ(CramMd5Digest("Test Using Larger Than Block-Size Key - Hash Key First", key),
              "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd");
}

TEST(SmtpAuth, DigestMd5ReproducesRfc2831Example) {
    const std::string challenge =
        "realm=\"elwood.innosoft.com\",nonce=\"OA6MG9tEQGm2hh\",qop=\"auth\",algorithm=md5-sess,charset=utf-8";
    DigestChallenge parsed;
    // Parsing takes the nonce and an optional realm out of the comma-separated key=value list;
    // quoted values lose their quotes.
    ASSERT_TRUE(ParseDigestChallenge(challenge, parsed));
    EXPECT_EQ(parsed.nonce, "OA6MG9tEQGm2hh");
    EXPECT_EQ(parsed.realm, std::optional<std::string>("elwood.innosoft.com"));

    DigestAnswerInput in;
    in.login = "chris";
    in.password = "secret";
    in.realm = parsed.realm;
    in.nonce = parsed.nonce;
    // The client nonce and the digest URI come from the caller, not from the challenge.
    in.cnonce = "OA6MHXh6VqTrRk";
    in.digestUri = "imap/elwood.innosoft.com";
    EXPECT_EQ(DigestMd5Response(in), "d388dad90d4bbd760a152321f2143af7");
    // The answer fields come in a fixed order, charset, username, realm, nonce, nc, cnonce,
    // digest-uri, response and qop, with nc always 00000001 here.
    EXPECT_EQ(DigestMd5AnswerText(in),
              "charset=utf-8,username=\"chris\",realm=\"elwood.innosoft.com\",nonce=\"OA6MG9tEQGm2hh\","
              "nc=00000001,cnonce=\"OA6MHXh6VqTrRk\",digest-uri=\"imap/elwood.innosoft.com\","
              "response=d388dad90d4bbd760a152321f2143af7,qop=auth");
}

TEST(SmtpAuth, DigestChallengeWithoutRealmGivesAnAnswerWithoutRealm) {
    DigestChallenge parsed;
    ASSERT_TRUE(ParseDigestChallenge("nonce=\"abc\",qop=\"auth\"", parsed));
    // Without a realm in the challenge the optional stays empty, and the answer omits the realm
    // field altogether.
    EXPECT_FALSE(parsed.realm.has_value());
    DigestAnswerInput in;
    in.login = "u";
    in.password = "p";
    in.nonce = parsed.nonce;
    in.cnonce = "c";
    in.digestUri = "smtp/127.0.0.1";
    const std::string text = DigestMd5AnswerText(in);
    EXPECT_EQ(text.find("realm="), std::string::npos) << text;
    // rfind with position 0 only finds a match at the start, so this checks a prefix.
    EXPECT_EQ(text.rfind("charset=utf-8,username=\"u\",nonce=\"abc\",nc=00000001,cnonce=\"c\",", 0), 0u) << text;
}

TEST(SmtpAuth, BadDigestChallengesAreRefused) {
    // Refused are a challenge without a nonce, an unclosed quoted nonce or realm, and a key
    // without a value.
    const char* bad[] = {
        "realm=\"x\",qop=\"auth\"",        // no nonce
        "nonce=\"abc",                     // nonce not closed
        "nonce=\"abc\",realm=\"unclosed",  // realm not closed
        "nonce",                           // the word alone
    };
    for (const char* text : bad) {
        DigestChallenge parsed;
        EXPECT_FALSE(ParseDigestChallenge(text, parsed)) << text;
    }
}

TEST(SmtpAuth, Base64FollowsRfc4648) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    // Each text encodes to its expected form and decodes back; padding follows the length mod 3:
    // one byte gives "==", two give "=", three none.
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(Base64Encode(plain), encoded);
        EXPECT_EQ(Base64Decode(encoded), std::string(plain));
    }
    // Line ends in encoded text are skipped during decoding.
    EXPECT_EQ(Base64Decode("Zm9v\r\nYmFy\r\n"), std::string("foobar")) << "line ends are skipped";
    // Three characters are not a whole group of four, and '*' is outside the alphabet, so both
    // decode to no value.
    EXPECT_EQ(Base64Decode("Zm9"), std::nullopt);
    EXPECT_EQ(Base64Decode("Zm9*"), std::nullopt);
    // The string is built with an explicit length of 5, so its two zero bytes are encoded rather
    // than ending the text.
    EXPECT_EQ(Base64Encode(std::string("u\0u\0p", 5)), "dQB1AHA=");
}

}  // namespace
