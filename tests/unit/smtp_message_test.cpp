// The mail's header block, date line, encoded words and body data.
#include <gtest/gtest.h>

#include "common/text_codec.h"
#include "farm/ops/smtp_auth.h"
#include "farm/ops/smtp_error.h"
#include "farm/ops/smtp_message.h"

namespace {

using namespace farm_ops;

std::tm March5(long gmtoff) {
    std::tm t{};
    t.tm_year = 2025 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 9;
    t.tm_min = 7;
    t.tm_sec = 3;
    t.tm_gmtoff = gmtoff;
    return t;
}

MailHeaderFields Fields() {
    MailHeaderFields f;
    f.senderName = "Farm";
    f.senderAddress = "farm@example.test";
    f.subject = "Report";
    f.charset = "gbk";
    f.to = {{"", "a@example.test"}, {"", "b@example.test"}};
    return f;
}

TEST(SmtpMessage, DateLineFollowsRfc5322) {
    EXPECT_EQ(DateLine(March5(8 * 3600)), "Date: 5 Mar 2025 09:07:03 +0800\r\n");
    EXPECT_EQ(DateLine(March5(-(3 * 3600 + 30 * 60))), "Date: 5 Mar 2025 09:07:03 -0330\r\n");
    EXPECT_EQ(DateLine(March5(0)), "Date: 5 Mar 2025 09:07:03 +0000\r\n");
}

TEST(SmtpMessage, HeaderLinesInTheirOrder) {
    MailHeaderFields f = Fields();
    f.xMailer = "Rigvane";
    f.replyTo = "ops@example.test";
    EXPECT_EQ(ComposeHeader(f, March5(0)),
              "Date: 5 Mar 2025 09:07:03 +0000\r\n"
              "From: Farm <farm@example.test>\r\n"
              "X-Mailer: Rigvane\r\n"
              "Reply-To: ops@example.test\r\n"
              "X-Priority: 3 (Normal)\r\n"
              "To: <a@example.test>,<b@example.test>\r\n"
              "Subject: Report\r\n"
              "MIME-Version: 1.0\r\n"
              "Content-type: text/plain; charset=\"gbk\"\r\n"
              "Content-Transfer-Encoding: 7bit\r\n"
              "\r\n");
}

TEST(SmtpMessage, OptionalLinesPriorityAndEmptySubject) {
    MailHeaderFields f = Fields();
    f.subject.clear();
    f.senderName.clear();
    f.priority = 2;
    f.bodyEncoding = BodyEncoding::EightBit;
    const std::string h = ComposeHeader(f, March5(0));
    EXPECT_NE(h.find("\r\nSubject:  \r\n"), std::string::npos) << h;
    EXPECT_NE(h.find("\r\nFrom:  <farm@example.test>\r\n"), std::string::npos) << h;
    EXPECT_NE(h.find("\r\nX-Priority: 2 (High)\r\n"), std::string::npos) << h;
    EXPECT_NE(h.find("\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"), std::string::npos) << h;
    EXPECT_EQ(h.find("X-Mailer"), std::string::npos);
    EXPECT_EQ(h.find("Reply-To"), std::string::npos);
    f.priority = 4;
    EXPECT_NE(ComposeHeader(f, March5(0)).find("X-Priority: 4 (Low)\r\n"), std::string::npos);
    f.priority = 7;
    EXPECT_NE(ComposeHeader(f, March5(0)).find("X-Priority: 3 (Normal)\r\n"), std::string::npos);
}

TEST(SmtpMessage, AttachmentsMakeAMultipartHeader) {
    MailHeaderFields f = Fields();
    f.attachments = true;
    const std::string h = ComposeHeader(f, March5(0));
    EXPECT_NE(h.find("MIME-Version: 1.0\r\n"
                     "Content-Type: multipart/mixed; boundary=\"__MESSAGE__ID__54yg6f6h6y456345\"\r\n"
                     "\r\n"
                     "--__MESSAGE__ID__54yg6f6h6y456345\r\n"
                     "Content-type: text/plain; charset=gbk\r\n"
                     "Content-Transfer-Encoding: 7bit\r\n\r\n"),
              std::string::npos)
        << h;
    EXPECT_EQ(AttachmentPartHeader("/tmp/x/report.csv"),
              "--__MESSAGE__ID__54yg6f6h6y456345\r\n"
              "Content-Type: application/x-msdownload; name=\"=?UTF-8?B?cmVwb3J0LmNzdg==?=\"\r\n"
              "Content-Transfer-Encoding: base64\r\n"
              "Content-Disposition: attachment; filename=\"=?UTF-8?B?cmVwb3J0LmNzdg==?=\"\r\n\r\n");
    EXPECT_EQ(AttachmentName("C:\\logs\\a.txt"), "=?UTF-8?B?" + Base64Encode("a.txt") + "?=");
}

TEST(SmtpMessage, MissingOrUnsafeFieldsRaise) {
    MailHeaderFields f = Fields();
    f.to.clear();
    try {
        ComposeHeader(f, March5(0));
        FAIL();
    } catch (const ECSmtp& e) {
        EXPECT_EQ(e.code(), 203);
    }
    f = Fields();
    f.senderAddress.clear();
    try {
        ComposeHeader(f, March5(0));
        FAIL();
    } catch (const ECSmtp& e) {
        EXPECT_EQ(e.code(), 201);
    }
    f = Fields();
    f.subject = "hi\r\nBcc: someone@example.test";
    try {
        ComposeHeader(f, March5(0));
        FAIL();
    } catch (const ECSmtp& e) {
        EXPECT_EQ(e.code(), 200) << "a line break would add a header of its own";
    }
}

// Decodes "=?set?B?...?=" words (folded with CR LF and a blank) back to UTF-8.
std::string DecodeWords(const std::string& header, const std::string& set) {
    std::string out;
    std::size_t at = 0;
    const std::string open = "=?" + set + "?B?";
    while ((at = header.find(open, at)) != std::string::npos) {
        const std::size_t start = at + open.size();
        const std::size_t end = header.find("?=", start);
        out += Base64Decode(header.substr(start, end - start)).value_or("<bad>");
        at = end + 2;
    }
    return set == "gbk" ? common::GbkToUtf8(out) : out;
}

TEST(SmtpMessage, ChineseSubjectIsEncodedInTheMessageCharacterSet) {
    const std::string subject = "3个设备巡检中，2个设备异常";
    const std::string encoded = EncodeHeaderText(subject, "gbk");
    EXPECT_EQ(encoded.rfind("=?gbk?B?", 0), 0u) << encoded;
    EXPECT_EQ(DecodeWords(encoded, "gbk"), subject);

    // A long subject is split into words of at most 75 characters, whole characters each.
    std::string longSubject;
    for (int i = 0; i < 20; ++i) longSubject += "设备巡检异常";
    const std::string folded = EncodeHeaderText(longSubject, "gbk");
    std::size_t start = 0;
    int words = 0;
    while (start < folded.size()) {
        std::size_t end = folded.find("\r\n ", start);
        const std::string word = folded.substr(start, end == std::string::npos ? std::string::npos : end - start);
        EXPECT_LE(word.size(), 75u) << word;
        ++words;
        start = end == std::string::npos ? folded.size() : end + 3;
    }
    EXPECT_GT(words, 1);
    EXPECT_EQ(DecodeWords(folded, "gbk"), longSubject);

    EXPECT_EQ(EncodeHeaderText("Plain subject", "gbk"), "Plain subject");
    // A set that cannot hold the text gives way to UTF-8.
    EXPECT_EQ(EncodeHeaderText("设备", "US-ASCII").rfind("=?UTF-8?B?", 0), 0u);
}

TEST(SmtpMessage, BodyDataEndsLinesStuffsDotsAndEncodes) {
    EXPECT_EQ(BodyData({}, BodyEncoding::SevenBit), " \r\n");
    EXPECT_EQ(BodyData({"Hello,all", "", ".", ".hidden", "a\nb", "c\r\nd"}, BodyEncoding::SevenBit),
              "Hello,all\r\n\r\n..\r\n..hidden\r\na\r\nb\r\nc\r\nd\r\n");
    const std::string b64 = BodyData({std::string(60, 'x'), "y"}, BodyEncoding::Base64);
    std::string joined;
    std::size_t at = 0;
    while (at < b64.size()) {
        const std::size_t end = b64.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - at, 76u);
        joined += b64.substr(at, end - at);
        at = end + 2;
    }
    EXPECT_EQ(Base64Decode(joined), std::string(60, 'x') + "\r\ny\r\n");
}

TEST(SmtpMessage, TextInCharset) {
    std::string set = "gbk";
    EXPECT_EQ(TextInCharset("设备", set), common::Utf8ToGbk("设备"));
    EXPECT_EQ(set, "gbk");
    set = "US-ASCII";
    EXPECT_EQ(TextInCharset("设备", set), "设备");
    EXPECT_EQ(set, "UTF-8");
    set = "US-ASCII";
    EXPECT_EQ(TextInCharset("plain", set), "plain");
    EXPECT_EQ(set, "US-ASCII");
}

}  // namespace
