/*
 * Tests the text helpers: spelling a count of seconds as a span in English or Chinese units,
 * reading dotted version texts into parts, and converting between UTF-8 and GBK. It also covers
 * guessing a file's encoding when decoding it, line by line where lines disagree, and writing it
 * back with CRLF endings. Bytes that are broken in either encoding are replaced rather than
 * stopping the conversion.
 */
#include <gtest/gtest.h>

#include "common/text_codec.h"
#include "common/time_span.h"
#include "common/version_number.h"

namespace {

TEST(TimeSpan, EnglishAndChineseForms) {
    struct Case {
        long long seconds;
        const char* en;
        const char* cn;
    };
    // A negative count gives empty text. Once a larger unit leads, each smaller unit is padded to
    // two digits, and days are not capped, so 400 days print as 400D.
    const Case cases[] = {
        {-1, "", ""},
        {0, "0S", "0秒"},
        {59, "59S", "59秒"},
        {60, "1M00S", "1分00秒"},
        {3599, "59M59S", "59分59秒"},
        {3600, "1H00M00S", "1时00分00秒"},
        {86399, "23H59M59S", "23时59分59秒"},
        {86400, "1D00H00M00S", "1天00时00分00秒"},
        {93784, "1D02H03M04S", "1天02时03分04秒"},
        {400 * 86400LL + 5, "400D00H00M05S", "400天00时00分05秒"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(common::TimeSpanText(c.seconds), c.en) << c.seconds;
        EXPECT_EQ(common::TimeSpanTextCn(c.seconds), c.cn) << c.seconds;
    }
}

TEST(VersionNumber, DottedTextsReadPartByPart) {
    struct Case {
        const char* text;
        std::vector<std::string> parts;  // empty: cannot be read
    };
    // Per these cases, a leading V is dropped, letters after a part's digits are ignored, a zero
    // part comes back as an empty string, and an empty part or a text with no digits cannot be
    // read.
    const Case cases[] = {
        {"1.2.3", {"1", "2", "3"}},
        {"2", {"2"}},
        {"1.0.1.21", {"1", "", "1", "21"}},
        {"V1.5", {"1", "5"}},
        {"1.2a.3", {"1", "2", "3"}},
        {"10.20", {"10", "20"}},
        {"", {}},
        {"1..2", {}},
        {"V", {}},
    };
    for (const auto& c : cases) {
        const auto v = common::ReadVersion(c.text);
        ASSERT_EQ(v.has_value(), !c.parts.empty()) << c.text;
        if (v) EXPECT_EQ(v->parts, c.parts) << c.text;
    }
}

TEST(TextCodec, ChineseRoundTripThroughGbk) {
    const std::string text = "网段 老化成功 未知型号 二维码信息";
    const std::string gbk = common::Utf8ToGbk(text);
    EXPECT_NE(gbk, text);
    EXPECT_EQ(gbk.size(), 2u * 15 + 3);  // two bytes per Chinese character, three blanks
    // The GBK bytes of Chinese text are not valid UTF-8.
    EXPECT_FALSE(common::IsValidUtf8(gbk));
    EXPECT_EQ(common::GbkToUtf8(gbk), text);
}

TEST(TextCodec, DecodeDetectsEncoding) {
    struct Case {
        std::string bytes;
        common::FileEncoding expected;
    };
    const std::string cn = "挖矿中";
    // Pure ASCII is reported as GBK, the same encoding a mixed file is reported as.
    const Case cases[] = {
        {"plain ascii", common::FileEncoding::Gbk},
        {cn, common::FileEncoding::Utf8},
        {"\xEF\xBB\xBF" + cn, common::FileEncoding::Utf8Bom},
        {common::Utf8ToGbk(cn), common::FileEncoding::Gbk},
    };
    for (const auto& c : cases) {
        common::FileEncoding got;
        const std::string text = common::DecodeFileText(c.bytes, &got);
        EXPECT_EQ(got, c.expected);
        // The ASCII case is checked only for its reported encoding, since its text is not the
        // Chinese sample.
        if (c.bytes != "plain ascii") {
            EXPECT_EQ(text, cn);
        }
    }
}

TEST(TextCodec, MixedFileIsDecodedLineByLine) {
    // A UTF-8 list with one device name carrying a stray byte, and a line added in GBK by a
    // spreadsheet: each line keeps its own Chinese.
    const std::string bytes =
        "标题,SN,\r\n"
        "1,老化成功,bad\xFFname,\r\n" +
        common::Utf8ToGbk("2,老化成功,机架,") +
        "\r\n"
        "3,老化中,\r\n";
    common::FileEncoding got;
    const std::string text = common::DecodeFileText(bytes, &got);
    EXPECT_EQ(got, common::FileEncoding::Gbk) << "written back in the programs' own encoding";
    // In the UTF-8 line, the stray 0xFF alone becomes U+FFFD and the Chinese around it is kept.
    EXPECT_EQ(text.substr(0, text.find("\r\n2,")), "标题,SN,\r\n1,老化成功,bad\uFFFDname,");
    // The GBK line is converted on its own, so its Chinese comes through intact between the UTF-8
    // lines.
    EXPECT_NE(text.find("\r\n2,老化成功,机架,\r\n3,老化中,\r\n"), std::string::npos) << text;
}

TEST(TextCodec, EncodeWritesCrLfOnce) {
    // A lone LF and a lone CR each become CRLF, an existing CRLF is not doubled, and the last line
    // gets its CRLF too.
    EXPECT_EQ(common::EncodeFileText("a\nb\r\nc\r", common::FileEncoding::Utf8), "a\r\nb\r\nc\r\n");
    EXPECT_EQ(common::EncodeFileText("x", common::FileEncoding::Utf8Bom), "\xEF\xBB\xBFx");
}

TEST(TextCodec, BrokenBytesSurviveAsReplacement) {
    // A truncated GBK pair at the end must not swallow the rest or crash.
    std::string gbk = common::Utf8ToGbk("网段") + "\x81";
    std::string out = common::GbkToUtf8(gbk);
    EXPECT_EQ(out.substr(0, 6), "网段");
    // The two Chinese characters take 6 UTF-8 bytes, and the dangling lead byte 0x81 becomes a
    // single '?'.
    EXPECT_EQ(out.back(), '?');
}

TEST(Utf8, Validation) {
    EXPECT_TRUE(common::IsValidUtf8("abc"));
    EXPECT_TRUE(common::IsValidUtf8("网"));
    EXPECT_FALSE(common::IsValidUtf8("\xE7\xBD"));      // cut short
    EXPECT_FALSE(common::IsValidUtf8("\xC0\x80"));      // overlong
    EXPECT_FALSE(common::IsValidUtf8("\xED\xA0\x80"));  // surrogate
}

}  // namespace
