// The station's reading of what boards and scanners send: a report datagram worded by the
// test and EEPROM handlers, and the same bytes taken as a scanned QR code and barcode.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "link/dev_package.h"
#include "station/core/board_tests.h"
#include "station/core/e2_serial.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    devlink::DevReport report;
    if (devlink::ParseReport(bytes, report)) {
        station::ReadE2ReportLines(report, "2026-01-01 00:00:00", "40014770114032594");
        station::WriteE2ReportLines(report, "2026-01-01 00:00:00", "qr", "barcode");
        station::FlagTestLines(station::FlagTest::Mini, report.test);
        station::BoardTestLines(report.board, {126, 114});
        station::UartTestEndLine(report.uartMask());
    }
    // Scanned codes: the text before the first NUL is the QR code, the rest the barcode.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::size_t split = text.find('\0');
    const std::string qr = text.substr(0, split);
    const std::string barcode = split == std::string::npos ? std::string() : text.substr(split + 1);
    station::SerialBlock block = station::BuildSerialBlock(qr, barcode);
    if (block.ok && block.lastWritten.size() > 19) __builtin_trap();
    station::E2Request request{false, qr, barcode, "RQZ", "TNBNEUL", 1, 0};
    station::CheckE2Request(station::E2Action::Write, request);
    return 0;
}
