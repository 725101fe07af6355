#pragma once
// The boards' device command service: fixed-size request and reply packets, one request per
// connection. The packet types are plain values (bytes in, bytes out, no socket inside) so
// that the simulator, table tests and fuzzers call them directly.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/net_ports.h"
#include "link/stream_socket.h"

namespace devlink {

enum SvcCode : uint32_t {
    SVC_EXEC = 4,
    SVC_BLINK = 5,
    SVC_UPGRADE = 6,
    SVC_SETPOOLS = 7,
    SVC_DEVNAME = 9,
    SVC_RESTART = 10,
    SVC_REBOOT = 11,
    SVC_GETLOG = 12,
};

constexpr std::size_t kReqPktSize = 1044;
constexpr std::size_t kRspPktSize = 1072;
constexpr std::size_t kPktDataSize = 1024;
constexpr std::size_t kRspStatusSize = 36;
constexpr uint32_t kReqVersion = 1;
constexpr uint32_t kReqRemaining = kReqPktSize - 8;

// The flag word of a code: 1 for 4, 5, 6, 7, 12; 0 for the others.
uint32_t SvcFlag(uint32_t code);
// The data length word is big-endian for SVC_UPGRADE only; little-endian for every other code.
bool SvcLengthBigEndian(uint32_t code);
// How long the reply is waited for: 1000 ms for 6, 7, 9; 3000 ms for 4, 5, 12.
int SvcReceiveTimeoutMs(uint32_t code);
// The status prefix that means success: "SENDFILE" for SVC_GETLOG, "200" otherwise.
std::string_view SvcSuccessPrefix(uint32_t code);

// Whether a reply must be all 1072 bytes or may be shorter; the caller decides.
enum class ReplyCount { Exact, UpTo };
// What the uses do: up to 1072 for SVC_EXEC, exactly 1072 for the rest.
ReplyCount SvcDefaultReplyCount(uint32_t code);

// Request packet, 1044 bytes: version, remaining length, flag, code (big-endian words),
// data length (byte order by code), 1024 bytes of data.
struct req_pkt {
    uint32_t version = kReqVersion;
    uint32_t remaining = kReqRemaining;
    uint32_t flag = 0;
    uint32_t code = 0;
    uint32_t dataLength = 0;
    std::array<uint8_t, kPktDataSize> data{};

    // A request carrying text: at most 1023 bytes are kept, then a NUL; the length word
    // counts the bytes kept.
    static req_pkt Text(uint32_t code, std::string_view text);
    // A request carrying raw bytes (SVC_UPGRADE's 16 bytes); at most 1024 are kept.
    static req_pkt Raw(uint32_t code, std::string_view bytes);

    std::string serialize() const;
    // False unless exactly 1044 bytes are given.
    static bool unserialize(std::string_view bytes, req_pkt& out);

    std::string DataText() const;  // the data up to its first NUL
};

// Reply packet, 1072 bytes: 8 header bytes, 36 status bytes, little-endian data length at 44,
// 1024 data bytes at 48.
struct rsp_pkt {
    std::array<uint8_t, 8> header{};
    std::array<char, kRspStatusSize> status{};
    uint32_t dataLength = 0;
    std::array<uint8_t, kPktDataSize> data{};

    std::string serialize() const;
    // Takes up to 1072 bytes; missing bytes read as zero, as in a zero-filled receive buffer.
    static bool unserialize(std::string_view bytes, rsp_pkt& out);

    bool StatusStartsWith(std::string_view prefix) const;
    std::string StatusText() const;
    void SetStatus(std::string_view text);
    // NUL-terminated text at an offset of the reply (48 and above), read within `width` bytes.
    std::string TextAt(std::size_t replyOffset, std::size_t width) const;
    void SetTextAt(std::size_t replyOffset, std::size_t width, std::string_view text);
    std::string DataText() const { return TextAt(48, kPktDataSize); }
};

// The name reply's fields: name at 48 (100 bytes), MAC at 148 (32), version at 180 (32),
// elapsed seconds as decimal text at 212. Empty text = not supplied.
struct DevNameInfo {
    std::string name;
    std::string mac;
    std::string version;  // every CR and LF removed when read
    std::string elapsed;
};
DevNameInfo ParseDevName(const rsp_pkt& reply);
rsp_pkt MakeDevNameReply(const DevNameInfo& info, std::string_view status = "200");

enum class SvcOutcome { NotConnected, SendFailed, Sent, NoReply, Reply };
const char* SvcOutcomeName(SvcOutcome outcome);

struct SvcRequest {
    std::string ip;
    uint32_t code = SVC_DEVNAME;
    std::string data;      // text, or raw bytes when rawData
    bool rawData = false;
    ConnectTimeout connectTimeout{0, 100000};
    bool wantReply = true;
    int receiveTimeoutMs = -1;  // -1 = the code's own
    ReplyCount count = ReplyCount::Exact;
    uint16_t svcPort = kDefaultSvcPort;
};

// Builds a request with the code's default reply rule and receive time-out.
SvcRequest MakeSvcRequest(const std::string& ip, uint32_t code, std::string data, ConnectTimeout timeout,
                          uint16_t svcPort = kDefaultSvcPort);

struct SvcResult {
    SvcOutcome outcome = SvcOutcome::NotConnected;
    int systemError = 0;
    std::size_t replyBytes = 0;
    rsp_pkt reply;         // zero-filled beyond replyBytes
    bool success = false;  // a reply whose status starts with the code's success prefix

    bool ok() const { return outcome == SvcOutcome::Sent || success; }
};

// Connects (port 0 = the service's port), sends the 1044 bytes in one call and, when a reply
// is wanted, receives it within the time-out and checks its count and status.
SvcResult SendSvcRequest(const SvcRequest& request, const LinkReport& report = {});

// Runs a shell command line on the board and returns its output when the status is "200";
// an empty text on every failure. Failures are traced as the shell command's lines.
std::string RunAndCapture(const std::string& ip, const std::string& commandLine,
                          uint16_t svcPort = kDefaultSvcPort, const LinkReport& report = {});

// The board's log fetched into "<folder>/<ip>_log.txt" with CR LF line ends.
enum class LogFetchOutcome {
    BadAddress,     // the IP text is no dotted IPv4 address, so it cannot name a file
    NotConnected,
    SendFailed,
    NoLog,          // no full reply with "SENDFILE"
    FileFailed,     // the file could not be created
    ReceiveFailed,  // the connection failed before the whole log arrived
    Done,
    TooLong,        // the board announced more than the cap; nothing was fetched
    TimedOut,       // the whole fetch took longer than its deadline
    Stopped,        // the operator stopped the run between two pieces
};
const char* LogFetchOutcomeName(LogFetchOutcome outcome);

struct LogFetchResult {
    LogFetchOutcome outcome = LogFetchOutcome::NotConnected;
    uint32_t length = 0;    // the length the board announced
    uint32_t received = 0;  // log bytes received
    std::string path;
    int systemError = 0;
};

// The board names the log's length itself; these bound what one fetch may cost.
struct LogFetchLimits {
    uint32_t maxBytes = 64u * 1024 * 1024;  // a longer log is refused before it is fetched
    int deadlineMs = 300000;                // the whole fetch, the pieces together
    const std::atomic<bool>* run = nullptr;  // checked between pieces; cleared = stop
};

std::string LogFilePath(const std::string& folder, const std::string& ip);
// folder empty = the folder of the executable. Connect time-out 2 s, 3000 ms per receive. A
// fetch cut short (ReceiveFailed, TimedOut, Stopped) leaves the part received in the file.
LogFetchResult FetchLog(const std::string& ip, const std::string& folder = {},
                        ConnectTimeout timeout = {2, 0}, uint16_t svcPort = kDefaultSvcPort,
                        const LinkReport& report = {}, const LogFetchLimits& limits = {});

// Restart of the miner program or reboot: through the command service when it can be reached,
// else as the JSON command on the API port. Nothing is read back.
enum class RestartKind { Restart, Reboot };
enum class RestartRoute { Service, Api, Unreachable };

struct RestartResult {
    RestartRoute route = RestartRoute::Unreachable;
    bool sentWhole = false;  // every byte of the request went out
    std::string apiRequest;  // the JSON request, when the API route was taken
};

RestartResult RestartWithFallback(const std::string& ip, RestartKind kind, ConnectTimeout timeout,
                                  const common::NetPorts& ports, const LinkReport& report = {});

}  // namespace devlink
