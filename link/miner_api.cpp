/*
 * Builds requests for a miner's JSON channel, makes one exchange per connection and turns the
 * bytes read into a checked reply. ExchangeApi connects, sends the whole request, reads through
 * ReadReply and passes what was gathered to FinishApiReply. FinishApiReply cuts the text at its
 * first NUL, then either parses a tree (ParseApiReply) or checks the text in place
 * (CheckApiReply). ReadReply reads up to kFreeReplyBytes freely; reading past that needs a share
 * of the process-wide reply budget. The share travels with the reply, and as the first member of
 * ApiReply it is destroyed last.
 */
#include "link/miner_api.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <vector>

namespace devlink {

namespace {

using Clock = std::chrono::steady_clock;

// Equal to kMaxApiJsonBytes, so the 1 MiB styles never gather more than ParseApiJson accepts
// (their usable room is 1048575 bytes).
constexpr std::size_t kMiB = 1048576;

}  // namespace

// Worked limits: Drain16K allows 63 × 16384 = 1032192 bytes, which is under its 1048575 usable
// bytes. Drain512 allows 8 × 512 = 4096, which fills its 4097-byte buffer up to the NUL byte. Each
// Single style's per-call size equals its usable room.
ReadStyleLimits LimitsOf(ReadStyle style) {
    switch (style) {
        case ReadStyle::Drain16K:
            return {kMiB, 16384, 63};
        case ReadStyle::Drain512:
            return {4096 + 1, 512, 8};
        case ReadStyle::Single4K:
            return {4096, 4095, 1};
        case ReadStyle::Single1M:
            return {kMiB, kMiB - 1, 1};
        case ReadStyle::NoReply:
            return {0, 0, 0};
    }
    // An enum value outside the listed cases reads like NoReply: ReadReply sees a zero buffer and
    // reads nothing.
    return {0, 0, 0};
}

// Names must match exactly, including case; `out` is left as it was when no name matches.
bool ParseReadStyle(std::string_view name, ReadStyle& out) {
    static const std::pair<std::string_view, ReadStyle> kNames[] = {
        {"drain16k", ReadStyle::Drain16K}, {"drain512", ReadStyle::Drain512}, {"single4k", ReadStyle::Single4K},
        {"single1m", ReadStyle::Single1M}, {"none", ReadStyle::NoReply},
    };
    for (const auto& [text, style] : kNames) {
        if (name == text) {
            out = style;
            return true;
        }
    }
    return false;
}

const char* ApiErrorName(ApiError error) {
    switch (error) {
        case ApiError::None:
            return "ok";
        case ApiError::ConnectFailed:
            return "connect failed";
        case ApiError::SendFailed:
            return "send failed";
        case ApiError::NothingReceived:
            return "nothing received";
        case ApiError::NotJson:
            return "reply is not JSON";
        case ApiError::NoStatus:
            return "reply has no STATUS";
    }
    return "?";
}

// The three fixed pieces come to 15 + 15 + 2 = 32 bytes, so the reserve fits the whole text. For
// example, ApiRequest("devs") gives {"parameter": "", "command": "devs"}. Both strings are copied
// in as they stand.
std::string ApiRequest(std::string_view command, std::string_view parameter) {
    std::string text;
    text.reserve(command.size() + parameter.size() + 32);
    text += R"({"parameter": ")";
    text += parameter;
    text += R"(", "command": ")";
    text += command;
    text += R"("})";
    return text;
}

bool ParseApiJson(std::string_view text, Json::Value& out) {
    // Reset first, so a failed parse, including the size refusal, always leaves a null value.
    out = Json::Value();
    if (text.size() > kMaxApiJsonBytes) return false;
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    builder["collectComments"] = false;
    builder["stackLimit"] = kMaxApiJsonDepth;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    // The reader throws where it meets its nesting limit; any peer can send such a reply, and
    // it is one more reply that is not JSON.
    try {
        if (reader->parse(text.data(), text.data() + text.size(), &out, &errors)) return true;
    } catch (const std::exception&) {
    }
    // Clears whatever the reader built before it failed or threw.
    out = Json::Value();
    return false;
}

ApiError ParseApiReply(std::string_view text, Json::Value& out) {
    if (!ParseApiJson(text, out)) return ApiError::NotJson;
    // A reply that parses but is no object cannot carry STATUS; reading members of it
    // would make the JSON library throw.
    if (!out.isObject()) return ApiError::NoStatus;
    // The end pointer marks the six letters, so the name is given as a range.
    const Json::Value* status = out.find("STATUS", "STATUS" + 6);
    if (!status || status->isNull()) return ApiError::NoStatus;
    return ApiError::None;
}

const Json::Value* PayloadArray(const Json::Value& reply, const char* name) {
    if (!reply.isObject()) return nullptr;
    // `name` must be NUL-terminated, because its length is measured with strlen semantics.
    const Json::Value* member = reply.find(name, name + std::char_traits<char>::length(name));
    // An empty array counts as no payload, the same as a missing or non-array member.
    if (!member || !member->isArray() || member->empty()) return nullptr;
    return member;
}

ApiError CheckApiReply(std::string_view text) {
    if (!CheckApiJson(text)) return ApiError::NotJson;
    const JsonView root = JsonView::Root(text);
    if (!root.isObject()) return ApiError::NoStatus;
    const std::optional<JsonView> status = root.Member("STATUS");
    if (!status || status->isNull()) return ApiError::NoStatus;
    return ApiError::None;
}

std::optional<JsonView> PayloadElements(const JsonView& reply, std::string_view name) {
    std::optional<JsonView> member = reply.Member(name);
    // A missing First() means an empty array, which mirrors PayloadArray's empty() test.
    if (!member || !member->isArray() || !member->First()) return std::nullopt;
    return member;
}

ReadResult ReadReply(int fd, ReadStyle style, std::chrono::milliseconds receiveTimeout,
                     std::chrono::milliseconds readDeadline, const LinkReport& report, int stopFd, ReplyForm form) {
    ReadResult result;
    const ReadStyleLimits limits = LimitsOf(style);
    // NoReply gives a result with no bytes, no calls and no error, without touching the socket.
    if (limits.buffer == 0) return result;
    // The buffer keeps its last byte for the terminating NUL, as every read style does. It is
    // left uninitialised: hundreds of probes hold a 1 MiB buffer at once, and only the pages a
    // reply fills become resident. Beyond the free part they are filled only under a share of
    // the reply budget.
    std::unique_ptr<char[]> buffer(new char[limits.buffer]);
    const std::size_t fullRoom = limits.buffer - 1;
    // Reading starts limited to the free part. Only reaching that limit exactly (got == room) asks
    // for a budget share.
    std::size_t room = std::min(fullRoom, kFreeReplyBytes);
    int maxCalls = limits.maxCalls;
    std::size_t got = 0;
    const bool bounded = readDeadline.count() > 0;
    // Computed even when unbounded; it is then only used when `bounded` is true.
    const auto deadline = Clock::now() + readDeadline;

    while (got < fullRoom) {
        if (got == room) {
            // Without a read deadline, the wait for a share is one receive time-out, or the
            // default when receives have none.
            const auto shareWait = receiveTimeout.count() > 0 ? receiveTimeout : kDefaultReceiveTimeout;
            const auto until = bounded ? deadline : Clock::now() + shareWait;
            // The share's size depends on the buffer size and on whether the reply becomes a tree
            // or is checked in place.
            result.share = ReplyBudget::Process().Take(ReplyShareBytes(limits.buffer, form), until);
            if (!result.share) {
                result.cut = true;
                break;
            }
            room = fullRoom;
            // A single read that filled the free part goes on once more for the rest.
            maxCalls = std::max(maxCalls, result.calls + 1);
        }
        // Only receives that returned data count toward the limit; a failing or empty receive ends
        // the loop instead.
        if (result.calls >= maxCalls) break;
        std::chrono::milliseconds timeout = receiveTimeout;
        if (bounded) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) break;
            // The time-out becomes the smaller of the per-receive time-out and the time left. A
            // per-receive time-out of 0 (none) is replaced by the time left.
            if (timeout.count() <= 0 || left < timeout) timeout = left;
        }
        // Never asks past `room`, so the budgeted part is filled only after a share was taken.
        const std::size_t want = std::min(limits.perCall, room - got);
        if (stopFd >= 0) {
            const StopWait waited = WaitReadableOrStop(fd, stopFd, timeout);
            if (waited != StopWait::Ready) {
                // ECANCELED marks the stop descriptor firing; EAGAIN marks the wait timing out.
                result.lastError = waited == StopWait::Stopped ? ECANCELED : EAGAIN;
                break;
            }
        }
        long n = Stream_Recv(timeout, fd, buffer.get() + got, want, report);
        // A return of 0 is the peer closing, which is how drain styles normally end; lastError
        // then stays 0.
        if (n <= 0) {
            result.lastError = n < 0 ? errno : 0;
            break;
        }
        got += static_cast<std::size_t>(n);
        ++result.calls;
    }
    // Only the gathered bytes are copied out. The buffer is freed on return, while the share stays
    // in the result.
    result.bytes.assign(buffer.get(), got);
    return result;
}

ApiReply ExchangeApi(const ApiExchange& exchange, const LinkReport& report) {
    ApiReply reply;
    common::UniqueFd fd;
    if (exchange.connect == ConnectMethod::Plain) {
        reply.plainConnect = PlainConnect(fd, exchange.ip, exchange.port, kPlainConnectBound, exchange.stopFd);
        if (!reply.plainConnect.ok()) {
            reply.error = ApiError::ConnectFailed;
            reply.systemError = reply.plainConnect.code;
            return reply;
        }
    } else if (Stream_Connect(fd, exchange.ip, exchange.port, exchange.connectTimeout, kDefaultSvcPort, report) != 0) {
        reply.error = ApiError::ConnectFailed;
        reply.systemError = errno;
        return reply;
    }

    // A failed send time-out is only reported; the exchange goes on with the socket's default.
    if (exchange.sendTimeout.count() > 0 && !SetSendTimeout(fd.get(), exchange.sendTimeout)) report.SetsockoptError();
    ssize_t sent;
    do {
        sent = ::send(fd.get(), exchange.request.data(), exchange.request.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    // A partial send also counts as failure; systemError is then 0, because the call itself did
    // not fail.
    if (sent != static_cast<ssize_t>(exchange.request.size())) {
        reply.error = ApiError::SendFailed;
        reply.systemError = sent < 0 ? errno : 0;
        return reply;
    }
    // The reply is left at None with empty text. The connection closes when `fd` goes out of
    // scope.
    if (exchange.style == ReadStyle::NoReply) return reply;

    ReadResult read = ReadReply(fd.get(), exchange.style, exchange.receiveTimeout, exchange.readDeadline, report,
                                exchange.stopFd, exchange.form);
    // The socket is closed before parsing, so no descriptor is held while a large reply is parsed.
    fd.reset();
    FinishApiReply(std::move(read), reply, exchange.form);
    return reply;
}

void FinishApiReply(ReadResult read, ApiReply& reply, ReplyForm form) {
    reply.budgetShare = std::move(read.share);
    // Counts every byte read, including any after a NUL. For example, "{...}\0xy" gives a text
    // that stops before the NUL, while `received` includes the NUL and the two bytes after it.
    reply.received = read.bytes.size();
    reply.receiveCalls = read.calls;
    if (read.bytes.empty()) {
        reply.error = ApiError::NothingReceived;
        reply.systemError = read.lastError;
        return;
    }
    const std::size_t nul = read.bytes.find('\0');
    reply.text = nul == std::string::npos ? std::move(read.bytes) : read.bytes.substr(0, nul);
    // In the in-place form, `json` stays a null value, and callers read the text through JsonView.
    reply.error = form == ReplyForm::Tree ? ParseApiReply(reply.text, reply.json) : CheckApiReply(reply.text);
}

}  // namespace devlink
