#include "link/command_service.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <algorithm>

#include "common/config_path.h"
#include "common/ipv4.h"
#include "link/miner_api.h"

namespace devlink {

namespace {

using Clock = std::chrono::steady_clock;

void PutBe32(char* p, uint32_t v) {
    p[0] = static_cast<char>(v >> 24);
    p[1] = static_cast<char>(v >> 16);
    p[2] = static_cast<char>(v >> 8);
    p[3] = static_cast<char>(v);
}

void PutLe32(char* p, uint32_t v) {
    p[0] = static_cast<char>(v);
    p[1] = static_cast<char>(v >> 8);
    p[2] = static_cast<char>(v >> 16);
    p[3] = static_cast<char>(v >> 24);
}

uint32_t GetBe32(const char* p) {
    auto b = reinterpret_cast<const unsigned char*>(p);
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

uint32_t GetLe32(const char* p) {
    auto b = reinterpret_cast<const unsigned char*>(p);
    return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}

std::string Formatted(const char* format, const std::string& ip) {
    char line[512];
    std::snprintf(line, sizeof line, format, ip.c_str());
    return line;
}

// One request on an open connection: steps shared by SendSvcRequest and the log fetch,
// which keeps reading from the same connection afterwards.
SvcResult Exchange(const SvcRequest& request, common::UniqueFd& fd, const LinkReport& report) {
    SvcResult result;
    if (Stream_Connect(fd, request.ip, 0, request.connectTimeout, request.svcPort, report) != 0) {
        result.outcome = SvcOutcome::NotConnected;
        result.systemError = errno;
        return result;
    }
    const req_pkt packet =
        request.rawData ? req_pkt::Raw(request.code, request.data) : req_pkt::Text(request.code, request.data);
    const std::string bytes = packet.serialize();
    long sent = Stream_Send(fd.get(), bytes.data(), bytes.size(), report);
    if (sent != static_cast<long>(kReqPktSize)) {
        result.outcome = SvcOutcome::SendFailed;
        result.systemError = sent < 0 ? errno : 0;
        return result;
    }
    if (!request.wantReply) {
        result.outcome = SvcOutcome::Sent;
        return result;
    }

    const int timeout = request.receiveTimeoutMs >= 0 ? request.receiveTimeoutMs : SvcReceiveTimeoutMs(request.code);
    char buffer[kRspPktSize] = {};
    std::size_t got = 0;
    if (request.count == ReplyCount::UpTo) {
        long n = Stream_Recv(timeout, fd.get(), buffer, sizeof buffer, report);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
        } else {
            result.systemError = n < 0 ? errno : 0;
        }
    } else {
        // A full reply may arrive in more than one segment; it is gathered within one
        // receive time-out, and never beyond its 1072 bytes (a log may follow it).
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout);
        while (got < kRspPktSize) {
            int wait = timeout;
            if (timeout > 0) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
                if (left <= 0) break;
                wait = static_cast<int>(left);
            }
            long n = Stream_Recv(wait, fd.get(), buffer + got, kRspPktSize - got, report);
            if (n <= 0) {
                result.systemError = n < 0 ? errno : 0;
                break;
            }
            got += static_cast<std::size_t>(n);
        }
    }
    result.replyBytes = got;
    const bool counted = request.count == ReplyCount::Exact ? got == kRspPktSize : got > 0;
    if (!counted) {
        result.outcome = SvcOutcome::NoReply;
        rsp_pkt::unserialize(std::string_view(buffer, got), result.reply);
        return result;
    }
    result.outcome = SvcOutcome::Reply;
    rsp_pkt::unserialize(std::string_view(buffer, got), result.reply);
    result.success = result.reply.StatusStartsWith(SvcSuccessPrefix(request.code));
    return result;
}

// The log is text: every line feed is written as CR LF (one that already follows a CR
// is left alone, so a log with CR LF ends is not given doubled carriage returns).
class CrLfWriter {
public:
    explicit CrLfWriter(std::FILE* file) : file_(file) {}
    bool Write(const char* data, std::size_t size) {
        std::string out;
        out.reserve(size + size / 16 + 1);
        for (std::size_t i = 0; i < size; ++i) {
            const char c = data[i];
            if (c == '\n' && !lastWasCr_) out += '\r';
            out += c;
            lastWasCr_ = c == '\r';
        }
        return std::fwrite(out.data(), 1, out.size(), file_) == out.size();
    }

private:
    std::FILE* file_;
    bool lastWasCr_ = false;
};

}  // namespace

uint32_t SvcFlag(uint32_t code) {
    switch (code) {
        case SVC_EXEC:
        case SVC_BLINK:
        case SVC_UPGRADE:
        case SVC_SETPOOLS:
        case SVC_GETLOG:
            return 1;
        default:
            return 0;
    }
}

bool SvcLengthBigEndian(uint32_t code) { return code == SVC_UPGRADE; }

int SvcReceiveTimeoutMs(uint32_t code) {
    switch (code) {
        case SVC_UPGRADE:
        case SVC_SETPOOLS:
        case SVC_DEVNAME:
            return 1000;
        default:
            return 3000;
    }
}

std::string_view SvcSuccessPrefix(uint32_t code) { return code == SVC_GETLOG ? "SENDFILE" : "200"; }

ReplyCount SvcDefaultReplyCount(uint32_t code) { return code == SVC_EXEC ? ReplyCount::UpTo : ReplyCount::Exact; }

req_pkt req_pkt::Text(uint32_t code, std::string_view text) {
    req_pkt p;
    p.code = code;
    p.flag = SvcFlag(code);
    const std::size_t kept = std::min(text.size(), kPktDataSize - 1);
    if (kept) std::memcpy(p.data.data(), text.data(), kept);
    p.dataLength = static_cast<uint32_t>(kept);
    return p;
}

req_pkt req_pkt::Raw(uint32_t code, std::string_view bytes) {
    req_pkt p;
    p.code = code;
    p.flag = SvcFlag(code);
    const std::size_t kept = std::min(bytes.size(), kPktDataSize);
    if (kept) std::memcpy(p.data.data(), bytes.data(), kept);
    p.dataLength = static_cast<uint32_t>(kept);
    return p;
}

std::string req_pkt::serialize() const {
    std::string out(kReqPktSize, '\0');
    PutBe32(&out[0], version);
    PutBe32(&out[4], remaining);
    PutBe32(&out[8], flag);
    PutBe32(&out[12], code);
    if (SvcLengthBigEndian(code)) {
        PutBe32(&out[16], dataLength);
    } else {
        PutLe32(&out[16], dataLength);
    }
    std::memcpy(&out[20], data.data(), data.size());
    return out;
}

bool req_pkt::unserialize(std::string_view bytes, req_pkt& out) {
    if (bytes.size() != kReqPktSize) return false;
    out.version = GetBe32(&bytes[0]);
    out.remaining = GetBe32(&bytes[4]);
    out.flag = GetBe32(&bytes[8]);
    out.code = GetBe32(&bytes[12]);
    out.dataLength = SvcLengthBigEndian(out.code) ? GetBe32(&bytes[16]) : GetLe32(&bytes[16]);
    std::memcpy(out.data.data(), &bytes[20], out.data.size());
    return true;
}

std::string req_pkt::DataText() const {
    const auto* begin = reinterpret_cast<const char*>(data.data());
    return std::string(begin, strnlen(begin, data.size()));
}

std::string rsp_pkt::serialize() const {
    std::string out(kRspPktSize, '\0');
    std::memcpy(&out[0], header.data(), header.size());
    std::memcpy(&out[8], status.data(), status.size());
    PutLe32(&out[44], dataLength);
    std::memcpy(&out[48], data.data(), data.size());
    return out;
}

bool rsp_pkt::unserialize(std::string_view bytes, rsp_pkt& out) {
    if (bytes.size() > kRspPktSize) return false;
    char full[kRspPktSize] = {};
    if (!bytes.empty()) std::memcpy(full, bytes.data(), bytes.size());
    std::memcpy(out.header.data(), full, out.header.size());
    std::memcpy(out.status.data(), full + 8, out.status.size());
    out.dataLength = GetLe32(full + 44);
    std::memcpy(out.data.data(), full + 48, out.data.size());
    return true;
}

bool rsp_pkt::StatusStartsWith(std::string_view prefix) const {
    return prefix.size() <= status.size() && std::memcmp(status.data(), prefix.data(), prefix.size()) == 0;
}

std::string rsp_pkt::StatusText() const { return std::string(status.data(), strnlen(status.data(), status.size())); }

void rsp_pkt::SetStatus(std::string_view text) {
    status.fill('\0');
    if (!text.empty()) std::memcpy(status.data(), text.data(), std::min(text.size(), status.size()));
}

std::string rsp_pkt::TextAt(std::size_t replyOffset, std::size_t width) const {
    if (replyOffset < 48 || replyOffset >= kRspPktSize) return {};
    const std::size_t start = replyOffset - 48;
    const std::size_t room = std::min(width, data.size() - start);
    const auto* begin = reinterpret_cast<const char*>(data.data()) + start;
    return std::string(begin, strnlen(begin, room));
}

void rsp_pkt::SetTextAt(std::size_t replyOffset, std::size_t width, std::string_view text) {
    if (replyOffset < 48 || replyOffset >= kRspPktSize) return;
    const std::size_t start = replyOffset - 48;
    const std::size_t room = std::min(width, data.size() - start);
    if (room == 0) return;
    std::memset(data.data() + start, 0, room);
    // The field keeps room for its NUL.
    if (!text.empty()) std::memcpy(data.data() + start, text.data(), std::min(text.size(), room - 1));
}

DevNameInfo ParseDevName(const rsp_pkt& reply) {
    DevNameInfo info;
    info.name = reply.TextAt(48, 100);
    info.mac = reply.TextAt(148, 32);
    for (char c : reply.TextAt(180, 32)) {
        if (c != '\r' && c != '\n') info.version += c;
    }
    info.elapsed = reply.TextAt(212, kRspPktSize - 212);
    return info;
}

rsp_pkt MakeDevNameReply(const DevNameInfo& info, std::string_view status) {
    rsp_pkt reply;
    reply.SetStatus(status);
    reply.SetTextAt(48, 100, info.name);
    reply.SetTextAt(148, 32, info.mac);
    reply.SetTextAt(180, 32, info.version);
    reply.SetTextAt(212, kRspPktSize - 212, info.elapsed);
    return reply;
}

const char* SvcOutcomeName(SvcOutcome outcome) {
    switch (outcome) {
        case SvcOutcome::NotConnected:
            return "not connected";
        case SvcOutcome::SendFailed:
            return "send failed";
        case SvcOutcome::Sent:
            return "sent";
        case SvcOutcome::NoReply:
            return "no reply";
        case SvcOutcome::Reply:
            return "reply";
    }
    return "?";
}

SvcRequest MakeSvcRequest(const std::string& ip, uint32_t code, std::string data, ConnectTimeout timeout,
                          uint16_t svcPort) {
    SvcRequest request;
    request.ip = ip;
    request.code = code;
    request.data = std::move(data);
    request.rawData = code == SVC_UPGRADE;
    request.connectTimeout = timeout;
    request.wantReply = code != SVC_RESTART && code != SVC_REBOOT;
    request.count = SvcDefaultReplyCount(code);
    request.svcPort = svcPort;
    return request;
}

SvcResult SendSvcRequest(const SvcRequest& request, const LinkReport& report) {
    common::UniqueFd fd;
    return Exchange(request, fd, report);
}

std::string RunAndCapture(const std::string& ip, const std::string& commandLine, uint16_t svcPort,
                          const LinkReport& report) {
    auto trace = [&](const std::string& line) {
        if (report.debugLog) {
            report.debugLog->Append(common::LogPane::Debug, line, true);
        } else {
            common::Trace(line);
        }
    };
    if (commandLine.empty()) {
        trace("No cmd setting up!\r\n");
        return {};
    }
    SvcResult result = SendSvcRequest(MakeSvcRequest(ip, SVC_EXEC, commandLine, {2, 0}, svcPort), report);
    switch (result.outcome) {
        case SvcOutcome::NotConnected:
            trace(Formatted("%s connection failed，please check it\r\n", ip));
            return {};
        case SvcOutcome::SendFailed:
            trace(Formatted("%s: function Stream_Send() failure\n", ip));
            return {};
        case SvcOutcome::NoReply:
            trace(Formatted("%s: function Stream_Send() failure\r\n", ip));
            return {};
        case SvcOutcome::Sent:
            return {};
        case SvcOutcome::Reply:
            return result.success ? result.reply.DataText() : std::string();
    }
    return {};
}

const char* LogFetchOutcomeName(LogFetchOutcome outcome) {
    switch (outcome) {
        case LogFetchOutcome::BadAddress:
            return "not a dotted IPv4 address";
        case LogFetchOutcome::NotConnected:
            return "not connected";
        case LogFetchOutcome::SendFailed:
            return "send failed";
        case LogFetchOutcome::NoLog:
            return "no log";
        case LogFetchOutcome::FileFailed:
            return "file not creatable";
        case LogFetchOutcome::ReceiveFailed:
            return "receive failed";
        case LogFetchOutcome::Done:
            return "done";
        case LogFetchOutcome::TooLong:
            return "log longer than the cap";
        case LogFetchOutcome::TimedOut:
            return "fetch deadline passed";
        case LogFetchOutcome::Stopped:
            return "stopped";
    }
    return "?";
}

std::string LogFilePath(const std::string& folder, const std::string& ip) {
    std::string path = folder.empty() ? common::ExecutableDir() : folder;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + ip + "_log.txt";
}

LogFetchResult FetchLog(const std::string& ip, const std::string& folder, ConnectTimeout timeout, uint16_t svcPort,
                        const LinkReport& report, const LogFetchLimits& limits) {
    LogFetchResult result;
    // The address text names the file; anything but a dotted quad could lead the path elsewhere.
    if (!common::IsDottedIpv4(ip)) {
        result.outcome = LogFetchOutcome::BadAddress;
        return result;
    }
    common::UniqueFd fd;
    SvcResult reply = Exchange(MakeSvcRequest(ip, SVC_GETLOG, std::string(), timeout, svcPort), fd, report);
    result.systemError = reply.systemError;
    switch (reply.outcome) {
        case SvcOutcome::NotConnected:
            result.outcome = LogFetchOutcome::NotConnected;
            return result;
        case SvcOutcome::SendFailed:
            result.outcome = LogFetchOutcome::SendFailed;
            return result;
        case SvcOutcome::Sent:
        case SvcOutcome::NoReply:
            result.outcome = LogFetchOutcome::NoLog;
            return result;
        case SvcOutcome::Reply:
            break;
    }
    if (!reply.success) {
        result.outcome = LogFetchOutcome::NoLog;
        return result;
    }
    result.length = reply.reply.dataLength;
    if (result.length > limits.maxBytes) {
        result.outcome = LogFetchOutcome::TooLong;
        return result;
    }
    result.path = LogFilePath(folder, ip);
    std::FILE* file = std::fopen(result.path.c_str(), "wb");
    if (!file) {
        result.systemError = errno;
        result.outcome = LogFetchOutcome::FileFailed;
        return result;
    }
    CrLfWriter writer(file);
    char chunk[1024];
    result.outcome = LogFetchOutcome::Done;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.deadlineMs);
    while (result.received < result.length) {
        if (limits.run && !limits.run->load()) {
            result.outcome = LogFetchOutcome::Stopped;
            break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            result.outcome = LogFetchOutcome::TimedOut;
            break;
        }
        const std::size_t want = std::min<std::size_t>(sizeof chunk, result.length - result.received);
        const int wait = static_cast<int>(std::min<long long>(SvcReceiveTimeoutMs(SVC_GETLOG), left));
        long n = Stream_Recv(wait, fd.get(), chunk, want, report);
        if (n <= 0) {
            result.systemError = n < 0 ? errno : 0;
            // A receive cut short by the deadline is the deadline's doing.
            result.outcome = std::chrono::steady_clock::now() >= deadline ? LogFetchOutcome::TimedOut
                                                                          : LogFetchOutcome::ReceiveFailed;
            break;
        }
        if (!writer.Write(chunk, static_cast<std::size_t>(n))) {
            result.systemError = errno;
            result.outcome = LogFetchOutcome::FileFailed;
            break;
        }
        result.received += static_cast<uint32_t>(n);
    }
    if (std::fclose(file) != 0 && result.outcome == LogFetchOutcome::Done) {
        result.outcome = LogFetchOutcome::FileFailed;
    }
    return result;
}

RestartResult RestartWithFallback(const std::string& ip, RestartKind kind, ConnectTimeout timeout,
                                  const common::NetPorts& ports, const LinkReport& report) {
    RestartResult result;
    common::UniqueFd fd;
    if (Stream_Connect(fd, ip, 0, timeout, ports.svc, report) == 0) {
        result.route = RestartRoute::Service;
        const std::string bytes = req_pkt::Text(kind == RestartKind::Restart ? SVC_RESTART : SVC_REBOOT, {}).serialize();
        result.sentWhole = Stream_Send(fd.get(), bytes.data(), bytes.size(), report) == static_cast<long>(bytes.size());
        return result;
    }
    if (Stream_Connect(fd, ip, ports.api, timeout, ports.svc, report) == 0) {
        result.route = RestartRoute::Api;
        result.apiRequest = ApiRequest(kind == RestartKind::Restart ? "restart" : "reboot");
        result.sentWhole = Stream_Send(fd.get(), result.apiRequest.data(), result.apiRequest.size(), report) ==
                           static_cast<long>(result.apiRequest.size());
        return result;
    }
    return result;
}

}  // namespace devlink
