// The serial code's block, the checks before a write or read, and the wording of the read-back.
#include <gtest/gtest.h>

#include "station/core/e2_serial.h"

namespace {

using common::LineFormat;
using station::BuildSerialBlock;
using station::E2Action;

// Copies n bytes from offset from as a string, keeping the embedded zero bytes so the padding can
// be compared.
std::string Data(const devlink::E2Block& b, std::size_t from, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(b.data.data()) + from, n);
}

TEST(SerialCode, BlockOfTheStartValues) {
    auto b = BuildSerialBlock("RQZ015554400147", "TNBNEUL7011BIN40325-94");
    ASSERT_TRUE(b.ok);
    // Traced: the last six QR characters "400147", nine zero bytes, "7011" after "TNBNEUL",
    // "40325" after "BIN", "94" after "-", then two zeros: 6+9+4+5+2+2 = 28 bytes.
    EXPECT_EQ(Data(b.block, 0, 28),
              std::string("400147") + std::string(9, '\0') + "7011" + "40325" + "94" + std::string(2, '\0'));
    for (std::size_t i = 28; i < 256; ++i) EXPECT_EQ(b.block.data[i], 0) << i;
    // The size is 40 though only 28 bytes carry text, and the checksum on the next line covers
    // exactly those 40 bytes.
    EXPECT_EQ(b.block.size, 40u);
    EXPECT_EQ(b.block.checksum, devlink::InternetChecksum(std::span<const uint8_t>(b.block.data.data(), 40)));
    // lastWritten joins the same pieces without the zero padding.
    EXPECT_EQ(b.lastWritten, "40014770114032594");
}

TEST(SerialCode, PiecesAndRefusals) {
    struct Case {
        const char* qr;
        const char* barcode;
        const char* lastWritten;  // nullptr: refused
        const char* firstLine;
    };
    // A 16-character QR keeps only its last six characters. After "HBIN" the five characters are
    // taken one place later. Without "-" the order piece is left off, and a second "-" ends it. A
    // short QR or barcode, a five-character piece such as 00325 or 4032a, or an order over four
    // characters is refused.
    const Case cases[] = {
        {"RQZ0155544001478", "TNBNEUL7011BIN40325-94", "00147870114032594", nullptr},  // 16 characters
        {"RQZ015554400147", "TNBNEUL7011HBIN40325-94", "40014770114032594", nullptr},  // HBIN: one later
        {"RQZ015554400147", "TNBNEUL7011BIN40325X94",
         "4001477011"
         "40325",
         nullptr},  // no "-": no order
        {"RQZ015554400147", "TNBNEUL7011BIN40325-1234-9",
         "400147701140325"
         "1234",
         nullptr},
        {"RQZ01555440014", "TNBNEUL7011BIN40325-94", nullptr, "二维码内容或长度有误，请检查\r\n"},
        {"RQZ015554400147", "TNBNEUL7011BIN40325", nullptr, "一维码长度或内容有误，请检查\r\n"},
        {"RQZ015554400147", "TNBNEUL7011BIN00325-94", nullptr, "00325错误\r\n"},
        {"RQZ015554400147", "TNBNEUL7011BIN4032a-94", nullptr, "4032a错误\r\n"},
        {"RQZ015554400147", "TNBNEUL7011BIN40325-12345", nullptr, "一维码工单内容<12345>长度超过4字符请检查\r\n"},
    };
    for (const auto& c : cases) {
        auto b = BuildSerialBlock(c.qr, c.barcode);
        if (c.lastWritten) {
            EXPECT_TRUE(b.ok) << c.barcode;
            EXPECT_EQ(b.lastWritten, c.lastWritten) << c.barcode;
            EXPECT_EQ(b.block.size, 40u);
        } else {
            ASSERT_FALSE(b.ok) << c.barcode;
            // A refusal leaves lastWritten empty and gives two red lines, the second the same
            // whatever the cause.
            EXPECT_EQ(b.lastWritten, "");
            ASSERT_EQ(b.refusal.size(), 2u);
            EXPECT_EQ(b.refusal[0], (station::StationLine{c.firstLine, LineFormat::Red, true}));
            EXPECT_EQ(b.refusal[1], (station::StationLine{"SN码未写入\r\n", LineFormat::Red, true}));
        }
    }
}

TEST(SerialCode, WindowChecksInTheirOrder) {
    // ok passes every Write check: one row, none selected, and both codes carrying their prefixes.
    station::E2Request ok{false, "RQZ015554400147", "TNBNEUL7011BIN40325-94", "RQZ", "TNBNEUL", 1, 0};
    struct Case {
        E2Action action;
        std::function<void(station::E2Request&)> change;
        const char* text;  // nullptr: allowed
    };
    // Some cases break more than one check, which fixes the order. Busy is reported before the two
    // codes being equal. Read with empty codes still reaches the row check, so Read skips the code
    // checks. Erase uses the same no-device text as Write.
    const Case cases[] = {
        {E2Action::Write, [](auto&) {}, nullptr},
        {E2Action::Write,
         [](auto& r) {
             r.busy = true;
             r.qr = r.barcode;
         },
         "设备升级中请稍后再试！"},
        {E2Action::Write, [](auto& r) { r.barcode = "rqz015554400147"; }, "二维码和一维码相同请检查"},
        {E2Action::Write, [](auto& r) { r.qr = "RQZ01"; }, "请检查二维码长度"},
        {E2Action::Write, [](auto& r) { r.barcode = "TNBNEUL7011BIN40325"; }, "请检查一维码长度"},
        {E2Action::Write, [](auto& r) { r.qr = "ABC015554400147"; }, "二维码未包含RQZ，请检查"},
        {E2Action::Write, [](auto& r) { r.barcode = "XXBNEUL7011BIN40325-94"; }, "一维码未包含TNBNEUL，请检查"},
        {E2Action::Write, [](auto& r) { r.rows = 0; }, "无设备无法进行写E2操作"},
        {E2Action::Write,
         [](auto& r) {
             r.rows = 3;
             r.selected = 2;
         },
         "不能同时对多个设备进行写E2操作"},
        {E2Action::Write, [](auto& r) { r.rows = 2; }, "请选中要进行写E2操作的设备"},
        {E2Action::Read,
         [](auto& r) {
             r.qr = r.barcode = "";
             r.rows = 0;
         },
         "无设备无法进行读E2操作"},
        {E2Action::Erase, [](auto& r) { r.rows = 0; }, "无设备无法进行写E2操作"},
        {E2Action::Read,
         [](auto& r) {
             r.qr = r.barcode = "";
             r.rows = 2;
             r.selected = 1;
         },
         nullptr},
    };
    for (const auto& c : cases) {
        // Each case changes its own copy of ok.
        station::E2Request r = ok;
        c.change(r);
        auto refusal = station::CheckE2Request(c.action, r);
        if (!c.text) {
            // gtest builds this message only when the check fails, that is when a refusal exists,
            // so the dereference always has a value.
            EXPECT_FALSE(refusal) << refusal->text;
        } else {
            ASSERT_TRUE(refusal) << c.text;
            EXPECT_EQ(refusal->text, c.text);
        }
    }
}

devlink::DevReport ReadReport(const std::string& data, int32_t result = 0) {
    devlink::DevReport r;
    r.code = devlink::CMD_ReadE2;
    r.result = result;
    r.e2 = devlink::MakeE2Block(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()),
                                devlink::kE2DataSize);
    return r;
}

TEST(SerialCode, ReadReportWording) {
    const std::string t = "2026-12-16 16:00:00";
    // This is the layout the write produces, less its trailing padding.
    const std::string stored = std::string("400147") + std::string(9, '\0') + "70114032594";
    // The stored data matches the last write "40014770114032594". The text runs on either side of
    // the zero padding come back as separate lines, then a green success line stamped with t.
    auto lines = station::ReadE2ReportLines(ReadReport(stored), t, "40014770114032594");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "400147");
    EXPECT_EQ(lines[1].text, "70114032594");
    EXPECT_EQ(lines[2], (station::StationLine{" [" + t + "]读E2成功\r\n", LineFormat::Green, true}));

    // With an empty last write, the joined content is reported as not matching it.
    lines = station::ReadE2ReportLines(ReadReport(stored), t, "");
    EXPECT_EQ(lines.back().text, " [" + t + "]读E2内容<40014770114032594>与上次写入<>不一致，请检查\r\n");

    // A block of all 0xFF bytes reads as empty: one line, and no comparison with "x".
    lines = station::ReadE2ReportLines(ReadReport(std::string(256, '\xFF')), t, "x");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, " [" + t + "]读E2内容为空\r\n");

    auto bad = ReadReport(stored);
    // Flipping one checksum bit makes the block disagree with its data, so the local check fails
    // and only that line is given.
    bad.e2.checksum ^= 1;
    lines = station::ReadE2ReportLines(bad, t, "");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].text.find("读E2失败，crc failed local"), std::string::npos);

    lines = station::ReadE2ReportLines(ReadReport(stored, 5), t, "");
    // A nonzero result gives a failure line carrying the result number; unlike the other lines it
    // has no leading space before "[".
    EXPECT_EQ(lines[0].text, "[" + t + "]读E2失败5\r\n");
}

}  // namespace
