// Where the mail server's reply ends and which keywords its EHLO reply names.
#include "farm/ops/smtp_reply.h"

#include <gtest/gtest.h>

#include "farm/ops/smtp_error.h"

namespace {

using farm_ops::FinalReplyCode;
using farm_ops::ReplyHasKeyword;

// Each case pairs a buffer with the code FinalReplyCode must give, or nullopt while the reply is
// unfinished. The code comes from a line whose three digits are followed by a space or directly by
// CRLF, and that line must end in CRLF: "250-x\r\n535 5.7.8 no\r\n" gives 535, and the "250x" line
// in the last case is passed over.
TEST(SmtpReply, FinalLineIsTheFirstWithASpaceOrNothingAfterTheCode) {
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"220 ready\r\n", 220},
        {"250-a\r\n250-b\r\n250 c\r\n", 250},
        {"250-a\r\n250-b\r\n", std::nullopt},  // more lines to come
        {"250 c", std::nullopt},               // the line has not ended yet
        {"235\r\n", 235},                      // the code alone
        {"23\r\n", std::nullopt},              // too short
        {"\r\n\r\n", std::nullopt},
        {"abc def\r\n", std::nullopt},
        {"250-x\r\n535 5.7.8 no\r\n", 535},
        {"334 VXNlcm5hbWU6\r\n", 334},
        {"250x\r\n250 ok\r\n", 250},
    };
    for (const auto& [text, code] : cases) EXPECT_EQ(FinalReplyCode(text), code) << text;
}

// Bytes are fed one at a time, and complete keeps the buffer size at the first byte where a final
// code appears. It must equal the whole text, so no prefix may count as a finished reply, not even
// one ending in "250 STARTTLS" before its CRLF.
TEST(SmtpReply, ReplyInPiecesIsGatheredUntilTheFinalLine) {
    const std::string whole = "250-mail.example Hello\r\n250-AUTH LOGIN PLAIN\r\n250 STARTTLS\r\n";
    std::string got;
    std::size_t complete = 0;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        got += whole[i];
        // The complete == 0 guard keeps the first size at which a code appeared, so later bytes
        // cannot overwrite it.
        if (FinalReplyCode(got) && complete == 0) complete = got.size();
    }
    EXPECT_EQ(complete, whole.size());
}

// A keyword is found regardless of case and only as a whole word, so CRAM-MD5 counts after
// "AUTH=". A letter on either side, a match at the text's first character, a keyword with nothing
// after it, or an empty keyword all give false.
TEST(SmtpReply, KeywordsOfAnEhloReply) {
    const std::string ehlo = "250-mail.example Hello\r\n250-AUTH LOGIN PLAIN\r\n250-AUTH=CRAM-MD5\r\n250 STARTTLS\r\n";
    EXPECT_TRUE(ReplyHasKeyword(ehlo, "AUTH"));
    EXPECT_TRUE(ReplyHasKeyword(ehlo, "login"));
    EXPECT_TRUE(ReplyHasKeyword(ehlo, "PLAIN"));
    EXPECT_TRUE(ReplyHasKeyword(ehlo, "CRAM-MD5"));
    EXPECT_TRUE(ReplyHasKeyword(ehlo, "STARTTLS")) << "last keyword of the last line";
    EXPECT_FALSE(ReplyHasKeyword(ehlo, "DIGEST-MD5"));
    EXPECT_FALSE(ReplyHasKeyword("250-x\r\n250 XSTARTTLS\r\n", "STARTTLS")) << "inside a longer word";
    EXPECT_FALSE(ReplyHasKeyword("250-x\r\n250 STARTTLSX\r\n", "STARTTLS"));
    EXPECT_FALSE(ReplyHasKeyword("AUTH LOGIN\r\n", "AUTH")) << "never at the first character";
    EXPECT_FALSE(ReplyHasKeyword("250 AUTH", "AUTH")) << "nothing follows";
    EXPECT_FALSE(ReplyHasKeyword("250 8BITMIME\r\n", ""));
}

// Ids with no entry give "Undefined error id", id 0 gives an empty text, and ECSmtp's what()
// returns the text of the id it was built with.
TEST(SmtpReply, ErrorTexts) {
    EXPECT_STREQ(farm_ops::ErrorTextOf(406), "Bad login or password");
    EXPECT_STREQ(farm_ops::ErrorTextOf(416), "The STARTTLS command is not supported by the server");
    EXPECT_STREQ(farm_ops::ErrorTextOf(203), "Undefined at least one reciepent");
    EXPECT_STREQ(farm_ops::ErrorTextOf(0), "");
    EXPECT_STREQ(farm_ops::ErrorTextOf(403), "Undefined error id");
    EXPECT_STREQ(farm_ops::ErrorTextOf(109), "Undefined error id");
    EXPECT_STREQ(farm_ops::ECSmtp(414).what(), "SSL problem");
}

}  // namespace
