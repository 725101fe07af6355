// The mail's header block, date line, encoded words and body data.
#include "farm/ops/smtp_message.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/text_codec.h"
#include "farm/ops/smtp_auth.h"
#include "farm/ops/smtp_error.h"

namespace {

using namespace farm_ops;

// 5 March 2025, 09:07:03, with tm_gmtoff in seconds east of UTC; tm_gmtoff is a glibc and BSD
// field, not standard C.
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
    // A valid minimum: sender, subject, the gbk charset and two recipients without display names.
    MailHeaderFields f;
    f.senderName = "Farm";
    f.senderAddress = "farm@example.test";
    f.subject = "Report";
    f.charset = "gbk";
    f.to = {{"", "a@example.test"}, {"", "b@example.test"}};
    return f;
}

TEST(SmtpMessage, DateLineFollowsRfc5322) {
    // tm_gmtoff becomes ±hhmm: 28800 gives +0800, -12600 gives -0330 and 0 gives +0000; no weekday
    // is written and the day is not zero-padded.
    EXPECT_EQ(DateLine(March5(8 * 3600)), "Date: 5 Mar 2025 09:07:03 +0800\r\n");
    EXPECT_EQ(DateLine(March5(-(3 * 3600 + 30 * 60))), "Date: 5 Mar 2025 09:07:03 -0330\r\n");
    EXPECT_EQ(DateLine(March5(0)), "Date: 5 Mar 2025 09:07:03 +0000\r\n");
}

TEST(SmtpMessage, HeaderLinesInTheirOrder) {
    MailHeaderFields f = Fields();
    f.xMailer = "Rigvane";
    f.replyTo = "ops@example.test";
    // The header ends with an empty line; without a set priority, X-Priority reads 3 (Normal).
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
    // An empty subject still gives the line, with two blanks after the colon, and an empty sender
    // name leaves two blanks before the address.
    EXPECT_NE(h.find("\r\nSubject:  \r\n"), std::string::npos) << h;
    EXPECT_NE(h.find("\r\nFrom:  <farm@example.test>\r\n"), std::string::npos) << h;
    // Priority 2 reads High and 4 reads Low; 7 is outside the known values and reads Normal.
    EXPECT_NE(h.find("\r\nX-Priority: 2 (High)\r\n"), std::string::npos) << h;
    EXPECT_NE(h.find("\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"), std::string::npos) << h;
    // X-Mailer and Reply-To lines appear only when those fields are set.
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
    // With attachments the header turns multipart/mixed with a fixed boundary, and the text part
    // follows with its charset unquoted.
    EXPECT_NE(h.find("MIME-Version: 1.0\r\n"
                     "Content-Type: multipart/mixed; boundary=\"__MESSAGE__ID__54yg6f6h6y456345\"\r\n"
                     "\r\n"
                     "--__MESSAGE__ID__54yg6f6h6y456345\r\n"
                     "Content-type: text/plain; charset=gbk\r\n"
                     "Content-Transfer-Encoding: 7bit\r\n\r\n"),
              std::string::npos)
        << h;
    // The part header names the file without its directories, as a base64 UTF-8 encoded word in
    // both name and filename.
    EXPECT_EQ(AttachmentPartHeader("/tmp/x/report.csv"),
              "--__MESSAGE__ID__54yg6f6h6y456345\r\n"
              "Content-Type: application/x-msdownload; name=\"=?UTF-8?B?cmVwb3J0LmNzdg==?=\"\r\n"
              "Content-Transfer-Encoding: base64\r\n"
              "Content-Disposition: attachment; filename=\"=?UTF-8?B?cmVwb3J0LmNzdg==?=\"\r\n\r\n");
    // A Windows path with backslashes also gives only the last name.
    EXPECT_EQ(AttachmentName("C:\\logs\\a.txt"), "=?UTF-8?B?" + Base64Encode("a.txt") + "?=");
}

TEST(SmtpMessage, MissingOrUnsafeFieldsRaise) {
    MailHeaderFields f = Fields();
    f.to.clear();
    // ComposeHeader throws ECSmtp: 203 without recipients, 201 without a sender address, 200 for a
    // subject holding CR LF.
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
    // Each word found is decoded and appended; the bytes of all words are joined before the one
    // charset conversion at the end.
    while ((at = header.find(open, at)) != std::string::npos) {
        const std::size_t start = at + open.size();
        const std::size_t end = header.find("?=", start);
        // "<bad>" replaces a word that fails to decode, so the comparison fails visibly.
        out += Base64Decode(header.substr(start, end - start)).value_or("<bad>");
        at = end + 2;
    }
    return set == "gbk" ? common::GbkToUtf8(out) : out;
}

TEST(SmtpMessage, ChineseSubjectIsEncodedInTheMessageCharacterSet) {
    const std::string subject = "3个设备巡检中，2个设备异常";
    const std::string encoded = EncodeHeaderText(subject, "gbk");
    // A non-ASCII subject becomes one or more encoded words in the message charset.
    EXPECT_EQ(encoded.rfind("=?gbk?B?", 0), 0u) << encoded;
    EXPECT_EQ(DecodeWords(encoded, "gbk"), subject);

    // A long subject is split into words of at most 75 characters, whole characters each.
    std::string longSubject;
    // 20 repetitions of a six-character phrase give 120 characters, more than one encoded word can
    // hold.
    for (int i = 0; i < 20; ++i) longSubject += "设备巡检异常";
    const std::string folded = EncodeHeaderText(longSubject, "gbk");
    std::size_t start = 0;
    int words = 0;
    while (start < folded.size()) {
        // Words are separated by CR LF and a blank; each must be at most 75 characters, and all
        // together must decode to the whole subject.
        std::size_t end = folded.find("\r\n ", start);
        const std::string word = folded.substr(start, end == std::string::npos ? std::string::npos : end - start);
        EXPECT_LE(word.size(), 75u) << word;
        ++words;
        start = end == std::string::npos ? folded.size() : end + 3;
    }
    EXPECT_GT(words, 1);
    EXPECT_EQ(DecodeWords(folded, "gbk"), longSubject);

    // An ASCII-only subject is left as it is.
    EXPECT_EQ(EncodeHeaderText("Plain subject", "gbk"), "Plain subject");
    // A set that cannot hold the text gives way to UTF-8.
    EXPECT_EQ(EncodeHeaderText("设备", "US-ASCII").rfind("=?UTF-8?B?", 0), 0u);
}

TEST(SmtpMessage, BodyDataEndsLinesStuffsDotsAndEncodes) {
    // An empty body becomes a single blank line.
    EXPECT_EQ(BodyData({}, BodyEncoding::SevenBit), " \r\n");
    // Bare LF and CR LF inside an entry split it, and a line starting with a dot gets a second
    // dot.
    EXPECT_EQ(BodyData({"Hello,all", "", ".", ".hidden", "a\nb", "c\r\nd"}, BodyEncoding::SevenBit),
              "Hello,all\r\n\r\n..\r\n..hidden\r\na\r\nb\r\nc\r\nd\r\n");
    // The base64 body is cut into lines of at most 76 characters, and the joined lines decode to
    // the text with CR LF line ends.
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
    // TextInCharset converts the text when the charset holds it; otherwise it returns the text
    // unchanged and switches set to UTF-8, and ASCII text keeps US-ASCII.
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

// The lines of a header text (without the last CR LF).
std::vector<std::string> Lines(const std::string& text) {
    // Splits at each CR LF; a final CR LF adds no empty line, since the loop stops at the end of
    // the text.
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

std::string Unfolded(std::string text) {
    // Removes every CR LF, the final one too, but keeps the blank that opens a folded line, so a
    // field folded at blanks unfolds to its original text.
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 2);
    return text;
}

TEST(SmtpMessage, HeaderFieldFaultNamesTheFieldAndTheCharacter) {
    struct Case {
        const char* field;
        std::function<void(MailHeaderFields&, const std::string&)> put;
    };
    // Each case puts a control character into one field; the fault text must begin with that
    // field's description.
    const Case cases[] = {
        {"the sender name", [](MailHeaderFields& f, const std::string& c) { f.senderName += c; }},
        {"the X-Mailer text", [](MailHeaderFields& f, const std::string& c) { f.xMailer = "Rig" + c + "vane"; }},
        {"the subject", [](MailHeaderFields& f, const std::string& c) { f.subject.insert(2, c); }},
        {"the sender address", [](MailHeaderFields& f, const std::string& c) { f.senderAddress.insert(0, c); }},
        {"the reply-to address", [](MailHeaderFields& f, const std::string& c) { f.replyTo = "ops@x.test" + c; }},
        {"recipient 2", [](MailHeaderFields& f, const std::string& c) { f.to[1].address += c; }},
    };
    // Tab counts as a control character too; each must be named in the fault, as "(CR)" or in hex
    // like "(0x1b)".
    const std::pair<std::string, std::string> controls[] = {
        {"\r", "(CR)"}, {"\n", "(LF)"}, {"\t", "(TAB)"}, {"\x1b", "(0x1b)"}, {"\x7f", "(0x7f)"}};
    for (const auto& c : cases) {
        for (const auto& [control, named] : controls) {
            MailHeaderFields f = Fields();
            c.put(f, control);
            const auto fault = HeaderFieldFault(f);
            ASSERT_TRUE(fault.has_value()) << c.field << named;
            EXPECT_EQ(fault->rfind(c.field, 0), 0u) << *fault;
            EXPECT_NE(fault->find(named), std::string::npos) << *fault;
        }
    }
    MailHeaderFields f = Fields();
    EXPECT_FALSE(HeaderFieldFault(f).has_value());
    // 250 letters plus "@x.test" make a 257-octet address, and the fault reports that length.
    f.replyTo = std::string(250, 'a') + "@x.test";
    ASSERT_TRUE(HeaderFieldFault(f).has_value());
    EXPECT_NE(HeaderFieldFault(f)->find("257 octets long"), std::string::npos) << *HeaderFieldFault(f);
}

TEST(SmtpMessage, UnstructuredFieldsFoldWithinTheirLimits) {
    // A short subject stays on one line; an empty one gets two blanks after the colon.
    EXPECT_EQ(UnstructuredField("Subject", "Report", "gbk"), "Subject: Report\r\n");
    EXPECT_EQ(UnstructuredField("Subject", "", "gbk"), "Subject:  \r\n");

    std::string words;
    // Words separated by two blanks, until the text reaches 1200 characters; folding must keep
    // both blanks.
    for (int i = 0; words.size() < 1200; ++i) words += "device" + std::to_string(i) + "  offline ";
    std::string chinese;
    // 75 repetitions of an eight-character phrase give 600 Chinese characters.
    for (int i = 0; i < 75; ++i) chinese += "矿机离线温度过高";
    struct Case {
        std::string text;
        bool encoded;
    };
    const Case cases[] = {
        {words, false},
        {std::string(1200, 'x'), true},        // no blank to fold at
        {"a " + std::string(998, 'y'), true},  // a word longer than a line may be
        {"not =?an?B?encoded?= word", true},
        {chinese, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 30));
        const std::string field = UnstructuredField("Subject", c.text, "gbk");
        ASSERT_EQ(field.substr(field.size() - 2), "\r\n");
        const auto lines = Lines(field);
        // Text longer than 100 characters must take more than one line.
        if (c.text.size() > 100) EXPECT_GT(lines.size(), 1u);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_LE(lines[i].size(), c.encoded ? 76u : 78u) << lines[i];
            // A continuation line starts with a blank, and no line may hold blanks only.
            if (i > 0) EXPECT_EQ(lines[i][0], ' ') << "a folded line starts with a blank";
            EXPECT_NE(lines[i].find_first_not_of(' '), std::string::npos) << "no line of blanks only";
        }
        if (c.encoded) {
            EXPECT_EQ(DecodeWords(field, "gbk"), c.text);
        } else {
            EXPECT_EQ(Unfolded(field), "Subject: " + c.text);
        }
    }
}

TEST(SmtpMessage, SenderNameIsQuotedOrEncodedSoThatItCannotAddAuthors) {
    const std::pair<std::string, std::string> cases[] = {
        {"Farm Monitor", "From: Farm Monitor <farm@example.test>\r\n"},
        {"Ops, Night <x@evil.test>", "From: \"Ops, Night <x@evil.test>\" <farm@example.test>\r\n"},
        {"Q\"uote\\d", "From: \"Q\\\"uote\\\\d\" <farm@example.test>\r\n"},
        {"J. Smith", "From: \"J. Smith\" <farm@example.test>\r\n"},
        {"矿场", "From: =?gbk?B?" + Base64Encode(common::Utf8ToGbk("矿场")) + "?= <farm@example.test>\r\n"},
    };
    for (const auto& [name, line] : cases) {
        MailHeaderFields f = Fields();
        f.senderName = name;
        const std::string h = ComposeHeader(f, March5(0));
        EXPECT_NE(h.find("\r\n" + line), std::string::npos) << h;
    }
}

TEST(SmtpMessage, MessageIdAndALongRecipientListFold) {
    MailHeaderFields f = Fields();
    f.to.clear();
    std::string unfolded = "To: ";
    // Forty recipients make a To line far over 78 characters, so it must fold.
    for (int i = 1; i <= 40; ++i) {
        f.to.push_back({"", "operator-" + std::to_string(i) + "@example.test"});
        unfolded += (i > 1 ? ",<" : "<") + f.to.back().address + ">";
    }
    f.messageId = "<0011.5@example.test>";
    const std::string h = ComposeHeader(f, March5(0));
    // When a Message-ID is set it comes right after the Date line.
    EXPECT_EQ(h.rfind("Date: 5 Mar 2025 09:07:03 +0000\r\nMessage-ID: <0011.5@example.test>\r\nFrom: ", 0), 0u) << h;
    const std::size_t at = h.find("\r\nTo: ") + 2;
    // Takes the To field from its start through the CR LF that precedes Subject.
    const std::string to = h.substr(at, h.find("\r\nSubject:") + 2 - at);
    for (const auto& line : Lines(to)) EXPECT_LE(line.size(), 78u) << line;
    std::string joined = to;
    // Removing every fold, CR LF and blank, must give back the single-line list.
    for (std::size_t i; (i = joined.find("\r\n ")) != std::string::npos;) joined.erase(i, 3);
    EXPECT_EQ(joined, unfolded + "\r\n");
}

TEST(SmtpMessage, MessageIdTakesTheSendersDomain) {
    const std::string random("\x00\x11\xfe", 3);
    struct Case {
        const char* sender;
        const char* localHost;
        const char* id;
    };
    // The id is the random bytes in hex, a dot, the time value and "@" with the sender's domain;
    // with no domain or an invalid one it takes the local host name, and with neither
    // "localhost.localdomain".
    const Case cases[] = {
        {"farm@example.test", "rig-01", "<0011fe.1741165623@example.test>"},
        {"farm", "rig-01", "<0011fe.1741165623@rig-01>"},
        {"farm@bad domain", "rig-01", "<0011fe.1741165623@rig-01>"},
        {"farm@", "", "<0011fe.1741165623@localhost.localdomain>"},
    };
    for (const auto& c : cases) EXPECT_EQ(MakeMessageId(random, 1741165623, c.sender, c.localHost), c.id) << c.sender;
}

TEST(SmtpMessage, BodyEncodingFollowsTheLines) {
    const std::string longLine(999, 'a');
    struct Case {
        std::vector<std::string> lines;
        bool eightBitMime;
        BodyEncoding encoding;
    };
    // 998 characters fit seven-bit; a leading dot is counted doubled, so a dot plus 996 letters is
    // 998 but a dot plus 997 is 999 and needs quoted-printable. A 999-character line needs
    // quoted-printable even with 8BITMIME, and byte 0x01 does too while a tab does not. GBK text
    // goes eight-bit with 8BITMIME and base64 without, and with an over-long line quoted-printable
    // with 8BITMIME. Bare CR and CR LF in entries stay seven-bit.
    const Case cases[] = {
        {{"Hello,all", std::string(998, 'a')}, false, BodyEncoding::SevenBit},
        // The doubled dot is counted too, to be safe with servers that count it.
        {{"." + std::string(996, 'a')}, false, BodyEncoding::SevenBit},
        {{"." + std::string(997, 'a')}, false, BodyEncoding::QuotedPrintable},
        {{longLine}, true, BodyEncoding::QuotedPrintable},
        {{"a\x01z"}, false, BodyEncoding::QuotedPrintable},
        {{"a\tz"}, false, BodyEncoding::SevenBit},
        {{common::Utf8ToGbk("设备")}, true, BodyEncoding::EightBit},
        {{common::Utf8ToGbk("设备")}, false, BodyEncoding::Base64},
        {{common::Utf8ToGbk("设备") + longLine}, true, BodyEncoding::QuotedPrintable},
        {{common::Utf8ToGbk("设备") + longLine}, false, BodyEncoding::Base64},
        {{"a\rb", "c\r\nd"}, false, BodyEncoding::SevenBit},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChooseBodyEncoding(c.lines, c.eightBitMime), c.encoding) << c.lines[0].substr(0, 20);
    }
}

TEST(SmtpMessage, QuotedPrintableAndLineEnds) {
    // '=' becomes =3D, a blank or tab before a line end is escaped, and bytes above 127 become
    // upper-case hex.
    EXPECT_EQ(QuotedPrintable("a=b\r\n"), "a=3Db\r\n");
    EXPECT_EQ(QuotedPrintable("end \r\ntab\t\r\n"), "end=20\r\ntab=09\r\n");
    EXPECT_EQ(QuotedPrintable("\xc9\xe8\r\n"), "=C9=E8\r\n");
    // 76 characters fit one line; 100 become 75 and a soft "=" break, then 25.
    EXPECT_EQ(QuotedPrintable(std::string(76, 'x') + "\r\n"), std::string(76, 'x') + "\r\n");
    EXPECT_EQ(QuotedPrintable(std::string(100, 'x') + "\r\n"),
              std::string(75, 'x') + "=\r\n" + std::string(25, 'x') + "\r\n");
    // A soft break never splits an escape.
    const std::string escapes = QuotedPrintable(std::string(74, 'x') + "==\r\n");
    EXPECT_EQ(escapes, std::string(74, 'x') + "=\r\n=3D=3D\r\n");

    // A bare CR ends a line like CR LF and LF do; a soft-broken line that starts with a dot
    // has it doubled.
    EXPECT_EQ(BodyData({"a\rb", "c\nd", "e\r\nf"}, BodyEncoding::SevenBit), "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\n");
    // The soft break after 75 characters starts the next line with ".tail", so that dot is
    // doubled, and a line may reach 77 characters with the extra dot.
    const std::string dotted =
        BodyData({std::string(75, 'x') + ".tail" + std::string(1000, 'y')}, BodyEncoding::QuotedPrintable);
    EXPECT_EQ(dotted.rfind(std::string(75, 'x') + "=\r\n..tail", 0), 0u) << dotted.substr(0, 100);
    for (const auto& line : Lines(dotted)) EXPECT_LE(line.size(), 77u);
}

}  // namespace
