/*
 * These plain functions check an EEPROM request, pack the serial block and word the report lines.
 * CheckE2Request refuses in a fixed order: busy first, then the write's code checks, then row and
 * selection counts. BuildSerialBlock cuts four pieces out of the QR code and the barcode, places
 * them at fixed offsets, and returns either the sealed block with its concatenated text or the
 * refusal lines. The read lines check the result, the checksum and empty fields before comparing
 * with that text.
 */
#include "station/core/e2_serial.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "common/strings.h"

namespace station {

using common::LineFormat;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The NUL-terminated text at `at`, never past the block.
std::string TextAt(const devlink::E2Block& block, std::size_t at) {
    // `at` must not exceed the data size. strnlen is bounded by the bytes left, so a field with no
    // NUL stops at the block's end.
    const auto* begin = reinterpret_cast<const char*>(block.data.data()) + at;
    return std::string(begin, strnlen(begin, block.data.size() - at));
}

// Decimal digits only: the work order number must not come from " 1234" or "12e3".
bool AllDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void Put(devlink::E2Block& block, std::size_t at, const std::string& text) {
    // No bounds check is made here. The pieces written below end at byte 28 at most: the order
    // field starts at 24 and has up to 4 bytes.
    std::memcpy(block.data.data() + at, text.data(), text.size());
}

}  // namespace

std::optional<E2Refusal> CheckE2Request(E2Action action, const E2Request& r) {
    // Busy comes before every other test and is the only refusal marked as a question.
    if (r.busy) return E2Refusal{kUpgradeBusyText, true};
    if (action == E2Action::Write) {
        if (common::EqualsNoCase(r.qr, r.barcode)) return E2Refusal{"二维码和一维码相同请检查"};
        // These lengths are looser than BuildSerialBlock's: a 10-character QR code passes here and
        // is refused there.
        if (r.qr.size() <= 5) return E2Refusal{"请检查二维码长度"};
        if (r.barcode.size() <= 19) return E2Refusal{"请检查一维码长度"};
        if (!Contains(r.qr, r.erweima)) return E2Refusal{Format("二维码未包含%s，请检查", r.erweima.c_str())};
        if (!Contains(r.barcode, r.yiweima)) return E2Refusal{Format("一维码未包含%s，请检查", r.yiweima.c_str())};
    }
    // Erase falls into the write wording, since only Read gets its own text.
    if (r.rows == 0) {
        return E2Refusal{action == E2Action::Read ? "无设备无法进行读E2操作" : "无设备无法进行写E2操作"};
    }
    if (r.selected >= 2) return E2Refusal{"不能同时对多个设备进行写E2操作"};
    // A single row with nothing selected passes. With several rows exactly one must be selected.
    if (r.rows >= 2 && r.selected == 0) return E2Refusal{"请选中要进行写E2操作的设备"};
    return std::nullopt;
}

SerialBlock BuildSerialBlock(const std::string& qr, const std::string& barcode) {
    SerialBlock out;
    // Each refusal returns a copy with ok still false and the block left as built.
    auto refuse = [&out](std::string line) {
        out.refusal.push_back({std::move(line), LineFormat::Red, true});
        out.refusal.push_back({"SN码未写入\r\n", LineFormat::Red, true});
        return out;
    };
    if (qr.size() != 15 && qr.size() != 16) return refuse("二维码内容或长度有误，请检查\r\n");
    // The last six characters, for example characters 10–15 of a 16-character code.
    const std::string qrPart = qr.substr(qr.size() - 6);
    if (barcode.size() <= 19) return refuse("一维码长度或内容有误，请检查\r\n");
    // The barcode has at least 20 characters here, so characters 7–10 are always present.
    const std::string typePart = barcode.substr(7, 4);
    // With "HBIN" anywhere in it the number is characters 15–19, otherwise 14–18. The min keeps
    // substr's start within the text.
    const std::size_t numberAt = Contains(barcode, "HBIN") ? 15 : 14;
    const std::string number = barcode.substr(std::min(numberAt, barcode.size()), 5);
    const long value = AllDigits(number) ? std::strtol(number.c_str(), nullptr, 10) : 0;
    // A non-digit number reads as 0 and fails. So do "10000" and "00123" (123), since only
    // 10001–99999 passes.
    if (number.size() != 5 || value < 10001 || value > 99999) return refuse(number + "错误\r\n");
    std::string order;
    // The order is the text between the first dash and the next one, or the end. "X-AB12-Y" gives
    // "AB12". Without a dash the order stays empty and nothing is written at 24.
    if (std::size_t dash = barcode.find('-'); dash != std::string::npos) {
        const std::size_t end = barcode.find('-', dash + 1);
        order = barcode.substr(dash + 1, end == std::string::npos ? std::string::npos : end - dash - 1);
        if (order.size() >= 5) return refuse(Format("一维码工单内容<%s>长度超过4字符请检查\r\n", order.c_str()));
    }
    // The layout is: QR part at 0–5, type at 15–18, number at 19–23, order at 24–27. The read-back
    // reads from 0 and from 15, so type, number and order come back as one text.
    Put(out.block, 0, qrPart);
    Put(out.block, 15, typePart);
    Put(out.block, 19, number);
    Put(out.block, 24, order);
    // The checksum is computed last, after the size field is set, so it covers the finished block.
    out.block.size = kSerialBlockSize;
    out.block.checksum = devlink::E2BlockChecksum(out.block);
    out.lastWritten = qrPart + typePart + number + order;
    out.ok = true;
    return out;
}

StationLines WriteE2ReportLines(const devlink::DevReport& report, const std::string& timeText, const std::string& qr,
                                const std::string& barcode) {
    if (report.result != 0) {
        return {{Format("[%s]写E2失败%d\r\n", timeText.c_str(), report.result), LineFormat::Red, true}};
    }
    return {{qr + " ", LineFormat::Green, true},
            {barcode + " ", LineFormat::Green, true},
            {Format("[%s]写E2成功\r\n", timeText.c_str()), LineFormat::Green, true}};
}

std::string ReadBackValue(const devlink::E2Block& block) { return TextAt(block, 0) + TextAt(block, 15); }

StationLines ReadE2ReportLines(const devlink::DevReport& report, const std::string& timeText,
                               const std::string& lastWritten) {
    const char* s = timeText.c_str();
    if (report.result != 0) return {{Format("[%s]读E2失败%d\r\n", s, report.result), LineFormat::Red, true}};
    const uint16_t local = devlink::E2BlockChecksum(report.e2);
    // The checksum is recomputed over the received block, and a mismatch shows both values in hex.
    if (local != report.e2.checksum) {
        return {{Format("[%s]读E2失败，crc failed local %x remote %x\r\n", s, static_cast<unsigned>(local),
                        static_cast<unsigned>(report.e2.checksum)),
                 LineFormat::Red, true}};
    }
    const auto& d = report.e2.data;
    auto blank = [](uint8_t b) { return b == 0 || b == 0xFF; };
    // A 0 or 0xFF first byte at either field counts as empty.
    if (blank(d[0]) || blank(d[15])) return {{Format(" [%s]读E2内容为空\r\n", s), LineFormat::Red, true}};
    const std::string text1 = TextAt(report.e2, 0);
    const std::string text2 = TextAt(report.e2, 15);
    StationLines lines = {{text1, LineFormat::Green, true}, {text2, LineFormat::Green, true}};
    const std::string value = text1 + text2;
    // If lastWritten is empty, every non-empty read-back is reported as a mismatch.
    if (!common::EqualsNoCase(value, lastWritten)) {
        lines.push_back(
            {Format(" [%s]读E2内容<%s>与上次写入<%s>不一致，请检查\r\n", s, value.c_str(), lastWritten.c_str()),
             LineFormat::Red, true});
    } else {
        lines.push_back({Format(" [%s]读E2成功\r\n", s), LineFormat::Green, true});
    }
    return lines;
}

}  // namespace station
