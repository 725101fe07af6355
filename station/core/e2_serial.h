#pragma once
// The serial code in the board's EEPROM: the operator's checks before a write or a read, the
// 40 bytes packed from the QR code and the barcode, and the wording of the write and read
// results. Plain functions; the operation thread and the window call them.
#include <cstddef>
#include <optional>
#include <string>

#include "link/dev_package.h"
#include "station/core/station_lines.h"

namespace station {

// The serial-code block's size field: the bytes that count.
inline constexpr uint32_t kSerialBlockSize = 40;
inline constexpr const char* kUpgradeBusyText = "设备升级中请稍后再试！";
// The caption of that refusal, on the window and from the session alike.
inline constexpr const char* kBusyCaption = "Question";

// What the window knows when a button is pressed.
struct E2Request {
    bool busy = false;  // an upgrade or a pool configuration runs
    std::string qr;
    std::string barcode;
    std::string erweima;
    std::string yiweima;
    std::size_t rows = 0;
    std::size_t selected = 0;
};

enum class E2Action { Write, Read, Erase };

// The refusal's message box text, or nothing when the operation may start. Only the busy
// refusal carries the caption "Question".
struct E2Refusal {
    std::string text;
    bool question = false;
};
std::optional<E2Refusal> CheckE2Request(E2Action action, const E2Request& request);

// The block a write sends, or the lines that refuse it.
struct SerialBlock {
    bool ok = false;
    devlink::E2Block block;
    std::string lastWritten;  // the four pieces in order; empty when refused
    StationLines refusal;     // ends with "SN码未写入\r\n"
};
SerialBlock BuildSerialBlock(const std::string& qr, const std::string& barcode);

// Write report (code 9). The success lines name the codes that were written.
StationLines WriteE2ReportLines(const devlink::DevReport& report, const std::string& timeText, const std::string& qr,
                                const std::string& barcode);
// Read report (code 8), compared with the last written text without regard to case.
StationLines ReadE2ReportLines(const devlink::DevReport& report, const std::string& timeText,
                               const std::string& lastWritten);

// The read-back value: the text at data byte 0 followed by the text at data byte 15.
std::string ReadBackValue(const devlink::E2Block& block);

}  // namespace station
