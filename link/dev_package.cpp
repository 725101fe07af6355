/*
 * Builds and parses the boards' datagrams. Each starts with a shared header of magic and type,
 * followed either by a device record (search, setting, LED blink) or by a command or report frame.
 * That frame holds target, length, version, code and a code-specific payload. Builders start from
 * zeroed buffers, so any field they do not write goes out as zero. Parsers require only the header
 * and read each further field at fixed offsets through the wire_bytes getters. ParseDevPackage
 * rejects a wrong magic or an unknown type; the report builders and ParseReport share one payload
 * layout per code.
 */
#include "link/dev_package.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "link/wire_bytes.h"

namespace devlink {

namespace {

using bytes::GetI32;
using bytes::GetText;
using bytes::GetU16;
using bytes::GetU32;
using bytes::PutText;
using bytes::PutU16;
using bytes::PutU32;

// Every byte not written later, including the padding after text slots and after a name, stays
// zero.
Bytes Zeroed(std::size_t size) { return Bytes(size, 0); }

void PutHeader(Bytes& buf, uint32_t type) {
    PutU32(buf, off::kMagic, kDevMagic);
    PutU32(buf, off::kType, type);
}

// size is the number of bytes sent and lengthField is what the length field states; only
// BuildSetName makes them differ.
Bytes CommandFrame(std::string_view target, uint16_t code, std::size_t size, uint32_t lengthField) {
    Bytes buf = Zeroed(size);
    PutHeader(buf, PKT_Command);
    PutText(buf, off::kTarget, kTextSlot, target);
    PutU32(buf, off::kLength, lengthField);
    PutU16(buf, off::kVersion, kCommandVersion);
    PutU16(buf, off::kCode, code);
    return buf;
}

Bytes ReportFrame(std::string_view target, uint16_t code, int32_t result, std::size_t size) {
    Bytes buf = Zeroed(size);
    PutHeader(buf, PKT_Report);
    PutText(buf, off::kTarget, kTextSlot, target);
    // A report's length field always equals its size.
    PutU32(buf, off::kLength, static_cast<uint32_t>(size));
    PutU16(buf, off::kVersion, kCommandVersion);
    PutU16(buf, off::kCode, code);
    PutU32(buf, off::kResult, static_cast<uint32_t>(result));
    return buf;
}

// Text that runs from `at` to its terminator or to the end of the received bytes.
bool GetTail(std::span<const uint8_t> buf, std::size_t at, std::string& out) {
    // An offset at or past the end returns false without calling GetText.
    if (at >= buf.size()) return false;
    return GetText(buf, at, buf.size() - at, out);
}

}  // namespace

bool HasDevMagic(std::span<const uint8_t> buf) {
    uint32_t magic = 0;
    // Returns false when GetU32 cannot read the magic.
    return GetU32(buf, off::kMagic, magic) && magic == kDevMagic;
}

bool ParseHeader(std::span<const uint8_t> buf, uint32_t& magic, uint32_t& type) {
    if (buf.size() < kHeaderSize) return false;
    GetU32(buf, off::kMagic, magic);
    GetU32(buf, off::kType, type);
    return true;
}

bool ParseDevRecord(std::span<const uint8_t> buf, DevRecord& out) {
    if (buf.size() < kHeaderSize) return false;
    GetText(buf, off::kIp, kTextSlot, out.ip);
    GetText(buf, off::kMask, kTextSlot, out.mask);
    GetText(buf, off::kGateway, kTextSlot, out.gateway);
    GetText(buf, off::kMac, kTextSlot, out.mac);
    GetU32(buf, off::kSearchMode, out.searchMode);
    GetU32(buf, off::kRecordLength, out.recordLength);
    // Temperature, server version and run seconds are taken only from a buffer that holds a full
    // kRecordSize record; the other fields are read without that check.
    if (buf.size() >= kRecordSize) {
        GetI32(buf, off::kTemperature, out.temperature);
        GetU32(buf, off::kServerVersion, out.serverVersion);
        GetI32(buf, off::kRunSeconds, out.runSeconds);
    }
    GetText(buf, off::kVersionText, kTextSlot, out.versionText);
    GetText(buf, off::kHostName, kTextSlot, out.hostName);
    GetText(buf, off::kMark, kTextSlot, out.mark);
    GetI32(buf, off::kSetResult, out.setResult);
    return true;
}

bool ParseCommandRequest(std::span<const uint8_t> buf, CommandRequest& out) {
    if (buf.size() < kHeaderSize) return false;
    GetText(buf, off::kTarget, kTextSlot, out.target);
    GetU32(buf, off::kLength, out.length);
    GetU16(buf, off::kVersion, out.version);
    // A frame too short for the code still returns true, and its payload is not read.
    if (!GetU16(buf, off::kCode, out.code)) return true;
    switch (out.code) {
        case CMD_EXECUTE:
        case CMD_SetPools:
        case CMD_SetName:
            // Text runs to its terminator or to the end of the datagram; BuildExecute sends the
            // command without a terminator.
            GetTail(buf, off::kPayload, out.text);
            break;
        case CMD_Upgrade: {
            uint32_t high = 0, low = 0;
            if (GetU32(buf, off::kPayload, high) && GetU32(buf, off::kPayload + 4, low)) {
                // The high word comes first. A packageSize of 5368709120 (0x140000000) arrives as
                // high 1 and low 0x40000000 and is rebuilt to the same value.
                out.packageSize = (static_cast<uint64_t>(high) << 32) | low;
            }
            break;
        }
        case CMD_ReadE2:
        case CMD_WriteE2:
            ReadE2Block(buf, off::kPayload, out.e2);
            break;
        default:
            break;
    }
    return true;
}

bool ParseReport(std::span<const uint8_t> buf, DevReport& out) {
    if (buf.size() < kHeaderSize) return false;
    GetText(buf, off::kTarget, kTextSlot, out.target);
    GetU32(buf, off::kLength, out.length);
    GetU16(buf, off::kVersion, out.version);
    if (!GetU16(buf, off::kCode, out.code)) return true;
    GetI32(buf, off::kResult, out.result);
    constexpr std::size_t d = off::kReportData;
    switch (out.code) {
        case CMD_EXECUTE:
        case CMD_SetName:
        case CMD_ReadName:
            GetTail(buf, d, out.text);
            break;
        case CMD_ReadE2:
            ReadE2Block(buf, d, out.e2);
            break;
        case CMD_MiniTest:
        case CMD_RkTest:
            out.test.result = out.result;
            // Byte d+1 is skipped; BuildMiniTestReport writes it as zero. Each byte is read only
            // when present, so a short report keeps the earlier values.
            if (buf.size() > d) out.test.flags = buf[d];
            if (buf.size() > d + 2) out.test.chipCount = buf[d + 2];
            if (buf.size() > d + 3) out.test.firstFaulty = buf[d + 3];
            break;
        case CMD_BoardTest: {
            out.board.result = out.result;
            GetU32(buf, d, out.board.chipType);
            GetU16(buf, d + 4, out.board.chipCount);
            GetU16(buf, d + 6, out.board.firstFaulty);
            uint32_t bits = 0;
            // The temperature travels as the raw bits of a float and is rebuilt with bit_cast, the
            // inverse of BuildBoardTestReport.
            if (GetU32(buf, d + 8, bits)) out.board.temperature = std::bit_cast<float>(bits);
            GetU32(buf, d + 12, out.board.eepromStatus);
            break;
        }
        default:
            break;
    }
    return true;
}

bool ParseDevPackage(std::span<const uint8_t> buf, DevPackage& out) {
    // A wrong magic or an unknown type returns false. The five record types share the device
    // record layout.
    if (!ParseHeader(buf, out.magic, out.type) || out.magic != kDevMagic) return false;
    switch (out.type) {
        case PKT_Search:
        case PKT_SearchReply:
        case PKT_DevSetting:
        case PKT_DevSettingReply:
        case PKT_NetLedFlicker:
            return ParseDevRecord(buf, out.record);
        case PKT_Command:
            return ParseCommandRequest(buf, out.request);
        case PKT_Report:
            return ParseReport(buf, out.report);
        default:
            return false;
    }
}

Bytes BuildDevRecord(uint32_t type, const DevRecord& r, std::size_t size) {
    Bytes buf = Zeroed(size);
    PutHeader(buf, type);
    PutText(buf, off::kIp, kTextSlot, r.ip);
    PutText(buf, off::kMask, kTextSlot, r.mask);
    PutText(buf, off::kGateway, kTextSlot, r.gateway);
    PutText(buf, off::kMac, kTextSlot, r.mac);
    PutU32(buf, off::kSearchMode, r.searchMode);
    // Signed fields are written as their 32-bit two's-complement bits; a temperature of -5 becomes
    // 0xFFFFFFFB.
    PutU32(buf, off::kTemperature, static_cast<uint32_t>(r.temperature));
    PutU32(buf, off::kServerVersion, r.serverVersion);
    PutU32(buf, off::kRecordLength, r.recordLength);
    PutU32(buf, off::kRunSeconds, static_cast<uint32_t>(r.runSeconds));
    PutText(buf, off::kVersionText, kTextSlot, r.versionText);
    PutText(buf, off::kHostName, kTextSlot, r.hostName);
    PutText(buf, off::kMark, kTextSlot, r.mark);
    PutU32(buf, off::kSetResult, static_cast<uint32_t>(r.setResult));
    return buf;
}

Bytes BuildSearch() {
    DevRecord r;
    r.searchMode = kSearchPlain;
    r.recordLength = kRecordSize;
    return BuildDevRecord(PKT_Search, r);
}

Bytes BuildSearchByAccount(std::string_view account) {
    DevRecord r;
    r.searchMode = kSearchByAccount;
    r.recordLength = kRecordSize;
    // The account travels in the version text slot, cut to kMaxAccountChars characters.
    r.versionText = std::string(account.substr(0, kMaxAccountChars));
    return BuildDevRecord(PKT_Search, r);
}

Bytes BuildDevSetting(const DevSettingRequest& q) {
    DevRecord r;
    r.ip = q.ip;
    r.mask = q.mask;
    r.gateway = q.gateway;
    r.mac = q.mac;
    // The user name goes in the host name slot and the DNS server in the mark slot.
    r.hostName = q.userName;
    r.mark = q.dns;
    r.recordLength = kRecordSize;
    return BuildDevRecord(PKT_DevSetting, r);
}

Bytes BuildNetLedFlicker(std::string_view mac) {
    DevRecord r;
    r.mac = std::string(mac);
    r.recordLength = kRecordSize;
    return BuildDevRecord(PKT_NetLedFlicker, r);
}

Bytes BuildCommand(std::string_view target, uint16_t code, std::span<const uint8_t> payload) {
    std::size_t size = kCommandHeaderSize + payload.size();
    // The length field equals the datagram size, which is the header plus the payload.
    Bytes buf = CommandFrame(target, code, size, static_cast<uint32_t>(size));
    if (!payload.empty()) std::memcpy(buf.data() + off::kPayload, payload.data(), payload.size());
    return buf;
}

std::optional<Bytes> BuildExecute(std::string_view target, std::string_view command) {
    // The check keeps room for a terminator, while the datagram carries only the command's bytes.
    // ParseCommandRequest's GetTail reads such text to the end of the datagram.
    if (command.size() + kCommandHeaderSize + 1 > kMaxCommandDatagram) return std::nullopt;
    auto text = std::span(reinterpret_cast<const uint8_t*>(command.data()), command.size());
    return BuildCommand(target, CMD_EXECUTE, text);
}

Bytes BuildUpgrade(std::string_view target, uint64_t packageSize) {
    uint8_t payload[8] = {};
    // The size travels as two 32-bit words, high first, as ParseCommandRequest reads them.
    PutU32(payload, 0, static_cast<uint32_t>(packageSize >> 32));
    PutU32(payload, 4, static_cast<uint32_t>(packageSize & 0xFFFFFFFFu));
    return BuildCommand(target, CMD_Upgrade, payload);
}

std::optional<Bytes> BuildSetPools(std::string_view target, std::string_view json) {
    // The limit here is kMaxDatagram, and the text is sent with its terminator.
    if (kCommandHeaderSize + json.size() + 1 > kMaxDatagram) return std::nullopt;
    Bytes payload(json.begin(), json.end());
    payload.push_back(0);
    return BuildCommand(target, CMD_SetPools, payload);
}

Bytes BuildWriteE2(std::string_view target, const E2Block& block) {
    // The fixed payload size makes every E2 request exactly kE2RequestSize bytes.
    uint8_t payload[kE2RequestSize - kCommandHeaderSize] = {};
    WriteE2Block(payload, 0, block);
    return BuildCommand(target, CMD_WriteE2, payload);
}

Bytes BuildReadE2(std::string_view target) {
    uint8_t payload[kE2RequestSize - kCommandHeaderSize] = {};
    WriteE2Block(payload, 0, E2ReadRequestBlock());
    return BuildCommand(target, CMD_ReadE2, payload);
}

Bytes BuildEraseE2(std::string_view target) { return BuildWriteE2(target, E2EraseBlock()); }

std::optional<Bytes> BuildSetName(std::string_view target, std::string_view name, std::size_t sendSize) {
    // The length field counts only the header and the name, with no terminator.
    std::size_t lengthField = kCommandHeaderSize + name.size();
    if (lengthField + 1 > kMaxCommandDatagram) return std::nullopt;
    Bytes buf = CommandFrame(target, CMD_SetName, kMaxCommandDatagram, static_cast<uint32_t>(lengthField));
    std::memcpy(buf.data() + off::kPayload, name.data(), name.size());
    // The frame is cut to sendSize, but never below lengthField or above kMaxCommandDatagram. With
    // a 10-character name, a sendSize of 0 gives lengthField bytes: header plus name, with no
    // trailing zero. A sendSize past the maximum gives kMaxCommandDatagram bytes, zero after the
    // name.
    buf.resize(std::clamp(sendSize, lengthField, kMaxCommandDatagram));
    return buf;
}

// Only these codes go out without a payload; SendCommand refuses all others.
bool IsBareCommand(uint16_t code) {
    switch (code) {
        case CMD_LedTest:
        case CMD_UARTTest:
        case CMD_RestartMiner:
        case CMD_Reboot:
        case CMD_MiniTest:
        case CMD_BoardTest:
        case CMD_RkTest:
            return true;
        default:
            return false;
    }
}

Bytes BuildReport(std::string_view target, uint16_t code, int32_t result, std::span<const uint8_t> extra) {
    Bytes buf = ReportFrame(target, code, result, kReportHeaderSize + extra.size());
    if (!extra.empty()) std::memcpy(buf.data() + off::kReportData, extra.data(), extra.size());
    return buf;
}

Bytes BuildTextReport(std::string_view target, uint16_t code, int32_t result, std::string_view text) {
    // The text is cut so that header, text and terminator fit in kMaxDatagram.
    std::size_t room = kMaxDatagram - kReportHeaderSize - 1;
    text = text.substr(0, room);
    Bytes extra(text.begin(), text.end());
    extra.push_back(0);
    return BuildReport(target, code, result, extra);
}

Bytes BuildReadE2Report(std::string_view target, int32_t error, const E2Block& block) {
    uint8_t extra[kE2BlockWireSize] = {};
    WriteE2Block(extra, 0, block);
    return BuildReport(target, CMD_ReadE2, error, extra);
}

Bytes BuildMiniTestReport(std::string_view target, uint16_t code, const MiniTestResult& r) {
    uint8_t extra[4] = {r.flags, 0, r.chipCount, r.firstFaulty};
    return BuildReport(target, code, r.result, extra);
}

Bytes BuildBoardTestReport(std::string_view target, const BoardTestResult& r) {
    // Sixteen bytes, as ParseReport reads them: chip type at offset 0, chip count at 4, first
    // faulty chip at 6, temperature bits at 8 and EEPROM status at 12.
    uint8_t extra[16] = {};
    PutU32(extra, 0, r.chipType);
    PutU16(extra, 4, r.chipCount);
    PutU16(extra, 6, r.firstFaulty);
    PutU32(extra, 8, std::bit_cast<uint32_t>(r.temperature));
    PutU32(extra, 12, r.eepromStatus);
    return BuildReport(target, CMD_BoardTest, r.result, extra);
}

std::string_view CommandName(uint16_t code) {
    switch (code) {
        case CMD_LedTest:
            return "CMD_LedTest";
        case CMD_UARTTest:
            return "CMD_UARTTest";
        case CMD_EXECUTE:
            return "CMD_EXECUTE";
        case CMD_Upgrade:
            return "CMD_Upgrade";
        case CMD_RestartMiner:
            return "CMD_RestartMiner";
        case CMD_Reboot:
            return "CMD_Reboot";
        case CMD_SetPools:
            return "CMD_SetPools";
        case CMD_ReadE2:
            return "CMD_ReadE2";
        case CMD_WriteE2:
            return "CMD_WriteE2";
        case CMD_MiniTest:
            return "CMD_MiniTest";
        case CMD_BoardTest:
            return "CMD_BoardTest";
        case CMD_RkTest:
            return "CMD_RkTest";
        case CMD_SetName:
            return "CMD_SetName";
        case CMD_ReadName:
            return "CMD_ReadName";
        default:
            // Unknown codes give an empty name.
            return {};
    }
}

}  // namespace devlink
