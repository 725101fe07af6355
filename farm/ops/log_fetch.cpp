/*
 * Fetches a board's log over the command service into a local text file. FetchLog checks the
 * address, sends a log request that keeps the connection open, and checks the reply and the length
 * it announces against the limits. It then receives the log in pieces of up to 1024 bytes and
 * passes them through a CrLfWriter into the file that LogFilePath names. The loop ends when the
 * log is complete, the stop flag is cleared, the deadline passes, or a receive or write fails. The
 * outcome records which, and any part already received stays in the file.
 */
#include "farm/ops/log_fetch.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "common/config_path.h"
#include "common/ipv4.h"
#include "common/unique_file.h"

namespace farm_ops {

namespace {

// The log is text: every line feed is written as CR LF (one that already follows a CR
// is left alone, so a log with CR LF ends is not given doubled carriage returns).
class CrLfWriter {
public:
    explicit CrLfWriter(std::FILE* file) : file_(file) {}
    // Converts one piece and writes it. lastWasCr_ carries over between calls, so a CR that ends
    // one piece and an LF that starts the next stay a single CR LF. Example: "a\nb" becomes
    // "a\r\nb", and "a\r" followed by "\nb" also gives "a\r\nb".
    bool Write(const char* data, std::size_t size) {
        std::string out;
        // Leaves room for about one added CR per 16 bytes; more line feeds only cost a
        // reallocation.
        out.reserve(size + size / 16 + 1);
        for (std::size_t i = 0; i < size; ++i) {
            const char c = data[i];
            if (c == '\n' && !lastWasCr_) out += '\r';
            out += c;
            lastWasCr_ = c == '\r';
        }
        // False when fewer bytes than the converted piece were written; the caller then reads
        // errno.
        return std::fwrite(out.data(), 1, out.size(), file_) == out.size();
    }

private:
    std::FILE* file_;
    bool lastWasCr_ = false;
};

}  // namespace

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

LogFetchResult FetchLog(const std::string& ip, const std::string& folder, std::chrono::milliseconds timeout,
                        uint16_t svcPort, const LinkReport& report, const LogFetchLimits& limits) {
    LogFetchResult result;
    // The address text names the file; anything but a dotted quad could lead the path elsewhere.
    if (!common::IsDottedIpv4(ip)) {
        result.outcome = LogFetchOutcome::BadAddress;
        return result;
    }
    common::UniqueFd fd;
    devlink::SvcResult reply = devlink::SendSvcRequestKeepOpen(
        devlink::MakeSvcRequest(ip, devlink::SVC_GETLOG, std::string(), timeout, svcPort), fd, report);
    result.systemError = reply.systemError;
    switch (reply.outcome) {
        case devlink::SvcOutcome::NotConnected:
            result.outcome = LogFetchOutcome::NotConnected;
            return result;
        case devlink::SvcOutcome::SendFailed:
            result.outcome = LogFetchOutcome::SendFailed;
            return result;
        // Both cases mean that no reply carrying the log came back.
        case devlink::SvcOutcome::Sent:
        case devlink::SvcOutcome::NoReply:
            result.outcome = LogFetchOutcome::NoLog;
            return result;
        case devlink::SvcOutcome::Reply:
            break;
    }
    // A reply that arrived but does not report success is treated as no log.
    if (!reply.success) {
        result.outcome = LogFetchOutcome::NoLog;
        return result;
    }
    result.length = reply.reply.dataLength;
    // The cap is checked before the file is opened, so an oversized log leaves no file behind.
    if (result.length > limits.maxBytes) {
        result.outcome = LogFetchOutcome::TooLong;
        return result;
    }
    result.path = LogFilePath(folder, ip);
    common::UniqueFile file = common::OpenFile(result.path, "wb");
    if (!file) {
        result.systemError = errno;
        result.outcome = LogFetchOutcome::FileFailed;
        return result;
    }
    CrLfWriter writer(file.get());
    char chunk[1024];
    result.outcome = LogFetchOutcome::Done;
    // The deadline counts from here, so time spent connecting and waiting for the reply is not
    // included.
    const auto deadline = std::chrono::steady_clock::now() + limits.deadline;
    while (result.received < result.length) {
        if (limits.run && !limits.run->load()) {
            result.outcome = LogFetchOutcome::Stopped;
            break;
        }
        // Rounded up, so a receive that times out has outlasted the deadline and is told
        // apart from a board that stopped sending.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.outcome = LogFetchOutcome::TimedOut;
            break;
        }
        // Reads never go past the announced length. Example: a length of 2500 is read as 1024,
        // then 1024, then 452.
        const std::size_t want = std::min<std::size_t>(sizeof chunk, result.length - result.received);
        // Each receive waits the per-receive timeout or the time left, whichever is shorter.
        const auto wait = std::min(devlink::SvcReceiveTimeout(devlink::SVC_GETLOG), left);
        long n = devlink::Stream_Recv(wait, fd.get(), chunk, want, report);
        if (n <= 0) {
            // A result of zero stores no system error, because no call reported one.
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
        // Counts the bytes received from the board, not the larger number written after CRs are
        // added.
        result.received += static_cast<uint32_t>(n);
    }
    // A close failure replaces only a Done outcome; an earlier failure keeps its own outcome.
    if (!common::CloseFile(file) && result.outcome == LogFetchOutcome::Done) {
        result.outcome = LogFetchOutcome::FileFailed;
    }
    return result;
}

}  // namespace farm_ops
