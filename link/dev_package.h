#pragma once
// The management datagram (`DevPackage`) that the stations exchange with the boards' service
// on UDP: its types, command codes, builders and parsers. Plain values only: bytes in, a
// struct or a refusal out, no sockets, so table tests and fuzzers call them directly.
//
// Every builder starts from a zeroed buffer, so each byte that a field does not name is 0 on
// the wire. Every parser reads only the bytes it was given: a field that was not received is
// left as it was in the output struct.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/e2_block.h"

namespace devlink {

using Bytes = std::vector<uint8_t>;

inline constexpr uint32_t kDevMagic = 0xF05A5A41;  // on the wire: 41 5A 5A F0
inline constexpr std::size_t kHeaderSize = 8;
inline constexpr std::size_t kRecordSize = 256;
inline constexpr std::size_t kCommandHeaderSize = 48;
inline constexpr std::size_t kReportHeaderSize = 52;  // command header and the result
inline constexpr std::size_t kTextSlot = 32;
// A shell command must leave room for its terminator within the boards' 512-byte buffer.
inline constexpr std::size_t kMaxCommandDatagram = 512;
// The largest datagram a station takes in; nothing we build is larger.
inline constexpr std::size_t kMaxDatagram = 10240;
inline constexpr std::size_t kE2RequestSize = 317;
inline constexpr uint16_t kCommandVersion = 2;
inline constexpr std::string_view kAllBoards = "FFFFFFFFFFFF";
inline constexpr std::size_t kMaxAccountChars = 31;

enum PktType : uint32_t {
    PKT_Search = 0,
    PKT_SearchReply = 1,
    PKT_DevSetting = 2,
    PKT_DevSettingReply = 3,
    PKT_NetLedFlicker = 4,
    PKT_Command = 5,
    PKT_Report = 6,
};

enum CmdCode : uint16_t {
    CMD_LedTest = 0,
    CMD_UARTTest = 2,
    CMD_EXECUTE = 3,
    CMD_Upgrade = 4,
    CMD_RestartMiner = 5,
    CMD_Reboot = 6,
    CMD_SetPools = 7,
    CMD_ReadE2 = 8,
    CMD_WriteE2 = 9,
    CMD_MiniTest = 10,
    CMD_BoardTest = 11,
    CMD_RkTest = 12,
    CMD_SetName = 20,
    CMD_ReadName = 21,
};

// Field offsets, counted from the start of the datagram.
namespace off {
inline constexpr std::size_t kMagic = 0, kType = 4;
// device record (types 0 to 4)
inline constexpr std::size_t kIp = 8, kMask = 40, kGateway = 72, kMac = 104, kSearchMode = 136, kTemperature = 140,
                             kServerVersion = 144, kRecordLength = 148, kRunSeconds = 152, kVersionText = 156,
                             kHostName = 188, kMark = 220, kSetResult = 252;
// command (types 5 and 6)
inline constexpr std::size_t kTarget = 8, kLength = 40, kVersion = 44, kCode = 46, kPayload = 48, kResult = 48,
                             kReportData = 52;
}  // namespace off

// Searches: 11 plain, 10 by terminal account.
inline constexpr uint32_t kSearchPlain = 11;
inline constexpr uint32_t kSearchByAccount = 10;

// Body of types 0 to 4.
struct DevRecord {
    std::string ip;
    std::string mask;
    std::string gateway;
    std::string mac;
    uint32_t searchMode = 0;
    int32_t temperature = 0;     // only from records of at least 256 bytes
    uint32_t serverVersion = 0;  // major*10000 + minor*100 + patch; same condition
    uint32_t recordLength = 0;
    int32_t runSeconds = 0;   // same condition
    std::string versionText;  // search by account: the account text
    std::string hostName;     // may begin with the UTF-8 byte-order mark
    std::string mark;         // announce mark; address setting: DNS server
    int32_t setResult = 0;
};

// Fields of an address-setting request; empty address, mask and gateway ask for DHCP.
struct DevSettingRequest {
    std::string ip;
    std::string mask;
    std::string gateway;
    std::string mac;
    std::string userName;
    std::string dns;
};

// A `PKT_Command` as a board reads it.
struct CommandRequest {
    std::string target;
    uint32_t length = 0;
    uint16_t version = 0;
    uint16_t code = 0;
    std::string text;          // shell command (3), pools JSON (7), name (20)
    uint64_t packageSize = 0;  // upgrade (4)
    E2Block e2;                // read / write (8, 9)
};

// Results of the Mini and RK tests (10, 12).
struct MiniTestResult {
    int32_t result = 0;  // non-zero: the test ran
    uint8_t flags = 0;   // one "good" bit per check; 0xFF = every check passed
    uint8_t chipCount = 0;
    uint8_t firstFaulty = 0;  // 0 = none
};

// Result of the hash-board connectivity test (11).
struct BoardTestResult {
    int32_t result = 0;
    uint32_t chipType = 0;
    uint16_t chipCount = 0;
    uint16_t firstFaulty = 0;
    float temperature = 0.0f;
    uint32_t eepromStatus = 0;  // 0 = EEPROM fault
};

// The check bits of the Mini and RK test flags.
enum TestFlag : uint8_t {
    kFlagPowerGood = 0x01,
    kFlagChipComm = 0x02,
    kFlagFan1 = 0x04,
    kFlagFan2 = 0x08,
    kFlagTemperature = 0x10,
    kFlagEeprom = 0x20,
    kFlagKey1 = 0x40,
    kFlagKey2 = 0x80,
};

// A `PKT_Report`. `result` is the 32-bit value at offset 48: the result, the exit status,
// the EEPROM error code, or the serial-port mask, by code.
struct DevReport {
    std::string target;
    uint32_t length = 0;
    uint16_t version = 0;
    uint16_t code = 0;
    int32_t result = 0;
    std::string text;       // exec output (3), name (20, 21)
    E2Block e2;             // read report (8)
    MiniTestResult test;    // 10, 12
    BoardTestResult board;  // 11
    // Not on the wire: the address the datagram came from (dotted), set by the dispatcher when
    // the listener knew it; empty otherwise.
    std::string sender;
    uint32_t uartMask() const { return static_cast<uint32_t>(result); }
};

// Any datagram: the header and the body that its type carries.
struct DevPackage {
    uint32_t magic = 0;
    uint32_t type = 0;
    DevRecord record;        // types 0 to 4
    CommandRequest request;  // type 5
    DevReport report;        // type 6
};

// --- reading ---

bool HasDevMagic(std::span<const uint8_t> bytes);
// Types a station sends; a station that hears one has heard its own broadcast.
inline bool IsRequestType(uint32_t type) { return type == PKT_Search || type == PKT_DevSetting || type == PKT_Command; }
// False when fewer than 8 bytes were given.
bool ParseHeader(std::span<const uint8_t> bytes, uint32_t& magic, uint32_t& type);
// Fields 140, 144 and 152 are taken only from records of at least 256 bytes: shorter records
// come from boards whose record ends before them.
bool ParseDevRecord(std::span<const uint8_t> bytes, DevRecord& out);
bool ParseCommandRequest(std::span<const uint8_t> bytes, CommandRequest& out);
bool ParseReport(std::span<const uint8_t> bytes, DevReport& out);
// False for a short datagram, a wrong magic or an unknown type.
bool ParseDevPackage(std::span<const uint8_t> bytes, DevPackage& out);

// --- station requests ---

Bytes BuildSearch();
// The account is cut to 31 characters.
Bytes BuildSearchByAccount(std::string_view account);
Bytes BuildDevSetting(const DevSettingRequest& request);
Bytes BuildNetLedFlicker(std::string_view mac);
// A command with the given payload; length field = 48 + payload size, version 2.
Bytes BuildCommand(std::string_view target, uint16_t code, std::span<const uint8_t> payload = {});
// Nothing when the text does not fit: text length + 49 must not exceed 512. The terminator
// is not sent.
std::optional<Bytes> BuildExecute(std::string_view target, std::string_view command);
Bytes BuildUpgrade(std::string_view target, uint64_t packageSize);
// The JSON is sent with its terminator; nothing when it would exceed the largest datagram.
std::optional<Bytes> BuildSetPools(std::string_view target, std::string_view json);
Bytes BuildReadE2(std::string_view target);
Bytes BuildWriteE2(std::string_view target, const E2Block& block);
Bytes BuildEraseE2(std::string_view target);
// Rigvane answers an announcement with as many bytes as the announcement's record length
// (at most 512), never fewer than the command's own length field. Nothing when the name does
// not fit in 512 bytes with its terminator.
std::optional<Bytes> BuildSetName(std::string_view target, std::string_view name, std::size_t sendSize);
// Commands whose request carries nothing after the header.
bool IsBareCommand(uint16_t code);

// --- board replies (the simulator and tests) ---

// The record of a board as a datagram of `size` bytes (256, or shorter for boards with a short
// record). Fields that end beyond `size` are left out.
Bytes BuildDevRecord(uint32_t type, const DevRecord& record, std::size_t size = kRecordSize);
Bytes BuildReport(std::string_view target, uint16_t code, int32_t result, std::span<const uint8_t> extra = {});
// Result and a NUL-terminated text at 52 (exec output, names).
Bytes BuildTextReport(std::string_view target, uint16_t code, int32_t result, std::string_view text);
Bytes BuildReadE2Report(std::string_view target, int32_t error, const E2Block& block);
Bytes BuildMiniTestReport(std::string_view target, uint16_t code, const MiniTestResult& r);
Bytes BuildBoardTestReport(std::string_view target, const BoardTestResult& r);

std::string_view CommandName(uint16_t code);  // "CMD_LedTest" ...; empty for unused codes

}  // namespace devlink
