/*
 * Sends one request packet to a board's command service and sorts the answer into an SvcOutcome.
 * MakeSvcRequest fills a request with the defaults tied to its code. SendSvcRequestKeepOpen
 * connects, sends, receives and decodes the reply into an SvcResult. SendSvcRequest does the same
 * on a descriptor local to the call. RunAndCapture wraps the exec code into a call that yields the
 * command's output or an empty text.
 */
#include "link/command_service.h"

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "common/strings.h"

namespace devlink {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

SvcResult SendSvcRequestKeepOpen(const SvcRequest& request, common::UniqueFd& fd, const LinkReport& report) {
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
    // Anything but the full packet size is a failure. A short send leaves systemError 0, because
    // errno only means something after a negative return.
    if (sent != static_cast<long>(kReqPktSize)) {
        result.outcome = SvcOutcome::SendFailed;
        result.systemError = sent < 0 ? errno : 0;
        return result;
    }
    if (!request.wantReply) {
        result.outcome = SvcOutcome::Sent;
        return result;
    }

    // The request's own receive time-out wins; otherwise the code's applies, e.g. 1000 ms for
    // SVC_SETPOOLS and 3000 ms for SVC_EXEC.
    const std::chrono::milliseconds timeout = request.receiveTimeout.value_or(SvcReceiveTimeout(request.code));
    char buffer[kRspPktSize] = {};
    std::size_t got = 0;
    // UpTo keeps whatever one receive returns, at most the buffer's size.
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
        const auto deadline = Clock::now() + timeout;
        while (got < kRspPktSize) {
            // A zero time-out sets no deadline, and each receive gets zero as is. Otherwise the
            // wait shrinks to what remains: with 3000 ms and 600 bytes arriving after 100 ms,
            // about 2900 ms are left for the other 472.
            std::chrono::milliseconds wait = timeout;
            if (timeout.count() > 0) {
                wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                if (wait.count() <= 0) break;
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
        // A partial reply is still decoded, zero-padded, so the caller can see what arrived;
        // success stays false.
        rsp_pkt::unserialize(std::string_view(buffer, got), result.reply);
        return result;
    }
    result.outcome = SvcOutcome::Reply;
    rsp_pkt::unserialize(std::string_view(buffer, got), result.reply);
    result.success = result.reply.StatusStartsWith(SvcSuccessPrefix(request.code));
    return result;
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

SvcRequest MakeSvcRequest(const std::string& ip, uint32_t code, std::string data, std::chrono::milliseconds timeout,
                          uint16_t svcPort) {
    SvcRequest request;
    request.ip = ip;
    request.code = code;
    request.data = std::move(data);
    // Only the upgrade code sends raw bytes, and restart and reboot expect no reply.
    // receiveTimeout stays empty, so the code's own time-out is chosen at send time.
    request.rawData = code == SVC_UPGRADE;
    request.connectTimeout = timeout;
    request.wantReply = code != SVC_RESTART && code != SVC_REBOOT;
    request.count = SvcDefaultReplyCount(code);
    request.svcPort = svcPort;
    return request;
}

SvcResult SendSvcRequest(const SvcRequest& request, const LinkReport& report) {
    common::UniqueFd fd;
    return SendSvcRequestKeepOpen(request, fd, report);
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
    // An empty command line is only traced; nothing is sent.
    if (commandLine.empty()) {
        trace("No cmd setting up!\r\n");
        return {};
    }
    SvcResult result =
        SendSvcRequest(MakeSvcRequest(ip, SVC_EXEC, commandLine, std::chrono::seconds(2), svcPort), report);
    switch (result.outcome) {
        case SvcOutcome::NotConnected:
            trace(common::Format("%s connection failed，please check it\r\n", ip.c_str()));
            return {};
        case SvcOutcome::SendFailed:
            trace(common::Format("%s: function Stream_Send() failure\n", ip.c_str()));
            return {};
        case SvcOutcome::NoReply:
            trace(common::Format("%s: function Stream_Send() failure\r\n", ip.c_str()));
            return {};
        case SvcOutcome::Sent:
            return {};
        case SvcOutcome::Reply:
            // Output is returned only when the status starts with the exec code's prefix "200"; a
            // reply with any other status gives an empty text, like a failure.
            return result.success ? result.reply.DataText() : std::string();
    }
    return {};
}

}  // namespace devlink
