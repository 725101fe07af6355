#pragma once
// The miner program's JSON channel: one request per connection, one reply read to its end
// by one of the read styles, the reply checked for its envelope.
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/json_view.h"
#include "link/reply_budget.h"
#include "link/stream_socket.h"

namespace devlink {

// How a reply is read to its end.
enum class ReadStyle {
    Drain16K,  // up to 63 receives of 16384 bytes into 1 MiB, until one returns nothing
    Drain512,  // up to 8 receives of 512 bytes into 4096 (+ NUL), until one returns nothing
    Single4K,  // one receive of at most 4095 bytes
    Single1M,  // one receive of at most 1048575 bytes
    NoReply,   // the request is sent and the connection closed; nothing is read
};

struct ReadStyleLimits {
    std::size_t buffer;   // bytes, the terminating NUL included
    std::size_t perCall;  // at most this many bytes per receive
    int maxCalls;         // receives that may return data
};

ReadStyleLimits LimitsOf(ReadStyle style);
// "drain16k", "drain512", "single4k", "single1m", "none"; false for anything else.
bool ParseReadStyle(std::string_view name, ReadStyle& out);

enum class ApiError { None, ConnectFailed, SendFailed, NothingReceived, NotJson, NoStatus };
const char* ApiErrorName(ApiError error);

enum class ConnectMethod {
    Timed,  // Stream_Connect with the connect time-out (Rigvane)
    Plain,  // blocking connect, the system's time-out (Scoutrel)
};

constexpr std::chrono::milliseconds kDefaultReceiveTimeout{2000};

struct ApiExchange {
    std::string ip;
    uint16_t port = 4029;
    std::chrono::milliseconds connectTimeout{100};
    ConnectMethod connect = ConnectMethod::Timed;
    std::string request;
    ReadStyle style = ReadStyle::Drain16K;
    std::chrono::milliseconds receiveTimeout = kDefaultReceiveTimeout;  // per receive; 0 = none
    std::chrono::milliseconds sendTimeout = kSendTimeout;               // 0 = none
    // Bounds the whole read of one reply (all receives together); 0 = no bound.
    std::chrono::milliseconds readDeadline{0};
    // A descriptor that becomes readable when the exchange must end (the program stops): the
    // plain connect and every receive give up at once then. None when negative.
    int stopFd = -1;
    ReplyForm form = ReplyForm::Tree;
};

struct ApiReply {
    // The reply budget's share a long reply holds while its text and parsed form live. First,
    // so that it is given back only after both are freed.
    ReplyBudget::Share budgetShare;
    ApiError error = ApiError::None;
    int systemError = 0;              // errno of the failing call, where there was one
    PlainConnectResult plainConnect;  // how a plain connect failed
    std::size_t received = 0;         // bytes received, before the cut at the first NUL
    int receiveCalls = 0;             // receives that returned data
    std::string text;                 // the reply up to its first NUL
    Json::Value json;                 // the parsed reply when it is JSON and was read as a tree

    bool ok() const { return error == ApiError::None; }
};

// {"parameter": "%s", "command": "%s"}: parameter first, one blank after each colon and comma.
std::string ApiRequest(std::string_view command, std::string_view parameter = {});
// What Scoutrel's device monitor sends.
inline constexpr std::string_view kMonitorDevsRequest = R"({"command":"devs"})";

// Bounds of what ParseApiJson takes: no miner nests its replies more than a few levels or
// sends more than the largest read style holds.
inline constexpr int kMaxApiJsonDepth = 64;
inline constexpr std::size_t kMaxApiJsonBytes = 1048576;

// Parses reply text as JSON with comments allowed. False when it is not JSON, nested deeper
// than kMaxApiJsonDepth or longer than kMaxApiJsonBytes.
bool ParseApiJson(std::string_view text, Json::Value& out);
// The envelope check: an object with a non-null STATUS. Returns None, NotJson or NoStatus.
ApiError ParseApiReply(std::string_view text, Json::Value& out);

// The payload member (e.g. "DEVS") when it is a non-empty array; null otherwise.
const Json::Value* PayloadArray(const Json::Value& reply, const char* name);

// The envelope check of ParseApiReply made on the text alone, building no tree.
ApiError CheckApiReply(std::string_view text);
// PayloadArray's rule for a reply read in place.
std::optional<JsonView> PayloadElements(const JsonView& reply, std::string_view name);

// Connect, send one request, read by the style, cut at the first NUL, parse, check STATUS.
ApiReply ExchangeApi(const ApiExchange& exchange, const LinkReport& report = {});

// Reads one reply by a style from a connected socket (exposed for callers that keep the
// connection for a second request, as the inspection does); `form` is what the reply will
// become, which decides the share of the reply budget a long one takes.
struct ReadResult {
    ReplyBudget::Share share;  // held by a reply longer than kFreeReplyBytes; outlives `bytes`
    std::string bytes;
    int calls = 0;
    int lastError = 0;
    bool cut = false;  // the reply budget had no share for the rest in time
};
ReadResult ReadReply(int fd, ReadStyle style, std::chrono::milliseconds receiveTimeout,
                     std::chrono::milliseconds readDeadline = std::chrono::milliseconds::zero(),
                     const LinkReport& report = {}, int stopFd = -1, ReplyForm form = ReplyForm::Tree);

// The reply made of what a read gathered: nothing received, or the text up to its first NUL,
// parsed or checked as `form` says, and checked for its envelope (for callers that read the
// socket themselves).
void FinishApiReply(ReadResult read, ApiReply& reply, ReplyForm form = ReplyForm::Tree);

}  // namespace devlink
