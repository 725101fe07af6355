#pragma once
// The station's operations over the miner API (miner command, first pool, temperature limits,
// hashrate) and the pool configuration: the checks before a run, the request each board is
// sent, and the lines its reply gives. Plain functions; the operation thread, the window and
// the fuzz tier call them.
#include <optional>
#include <string>
#include <string_view>

#include "station/core/station_lines.h"
#include "station/core/station_pools.h"

namespace station {

// The operation thread's modes besides the EEPROM ones.
enum class ApiMode { MinerCommand = 0, FirstPool = 2, SafeTemp = 3, SetPools = 4, Hashrate = 5 };

struct ApiOperation {
    ApiMode mode = ApiMode::MinerCommand;
    std::string command;    // field 1023
    std::string parameter;  // field 1024
    long long low = 0;      // field 1055
    long long high = 0;     // field 1056
    PoolTable pools;        // what the pool dialog accepted
};

// The message box that refuses a run; `question` gives it the caption "Question".
struct OperationRefusal {
    std::string text;
    bool question = false;
};

// The checks of the button that starts `op`, with the station's busy flag and the rows listed.
std::optional<OperationRefusal> CheckApiOperation(const ApiOperation& op, bool busy, std::size_t rows);

// The request text of a miner-API mode.
std::string ApiOperationRequest(const ApiOperation& op);
// The static-address command is sent without waiting for a reply: the board moves at once.
bool SentWithoutReply(const ApiOperation& op);
// The question before a run over every listed board.
const char* AllBoardsQuestion(ApiMode mode);
// What replaces the upgrade-all caption when the thread cannot be started.
const char* ThreadFailureText(ApiMode mode);

// The lines of one reply, whether the alert sound plays, and whether the board's answer
// fell short of what was asked (no JSON, no STATUS, nothing found).
struct ReplyLines {
    StationLines lines;
    bool alert = false;
    bool failed = false;
};
// `text` is the reply up to its first NUL.
ReplyLines FirstPoolReplyLines(std::string_view text, const std::string& address);
ReplyLines HashrateReplyLines(std::string_view text, const std::string& address);
// Modes 0 and 3: the reply as received.
ReplyLines RawReplyLines(std::string_view text);

// Signed decimal field text as the window reads it: the leading number, else 0.
long long FieldNumber(std::string_view text);

// Shell command datagrams: the text and the 49 bytes around it must fit 512.
bool ShellCommandTooLong(std::string_view text);

// Texts of the operations.
inline constexpr const char* kListEmptyText = "设备列表为空，请重新搜索设备！";
inline constexpr const char* kCommandEmptyText = "命令不能为空！";
inline constexpr const char* kSameAddressText = "多个设备不能设置为相同的IP！";
inline constexpr const char* kLowAboveHighText = "低温大于高温请重设";
inline constexpr const char* kStaticIpCommand = "pgasetstaticipparam";

}  // namespace station
