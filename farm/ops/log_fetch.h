#pragma once
// A board's log fetched over the command service into "<folder>/<ip>_log.txt", with CR LF
// line ends, within a cap on its length and a deadline.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "link/command_service.h"

namespace farm_ops {

using devlink::kDefaultSvcPort;
using devlink::LinkReport;

// The board's log fetched into "<folder>/<ip>_log.txt" with CR LF line ends.
enum class LogFetchOutcome {
    BadAddress,  // the IP text is no dotted IPv4 address, so it cannot name a file
    NotConnected,
    SendFailed,
    NoLog,          // no full reply with "SENDFILE"
    FileFailed,     // the file could not be created
    ReceiveFailed,  // the connection failed before the whole log arrived
    Done,
    TooLong,   // the board announced more than the cap; nothing was fetched
    TimedOut,  // the whole fetch took longer than its deadline
    Stopped,   // the operator stopped the run between two pieces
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
    uint32_t maxBytes = 64u * 1024 * 1024;       // a longer log is refused before it is fetched
    std::chrono::milliseconds deadline{300000};  // the whole fetch, the pieces together
    const std::atomic<bool>* run = nullptr;      // checked between pieces; cleared = stop
};

std::string LogFilePath(const std::string& folder, const std::string& ip);
// folder empty = the folder of the executable. Connect time-out 2 s, 3000 ms per receive. A
// fetch cut short (ReceiveFailed, TimedOut, Stopped) leaves the part received in the file.
LogFetchResult FetchLog(const std::string& ip, const std::string& folder = {},
                        std::chrono::milliseconds timeout = std::chrono::seconds(2), uint16_t svcPort = kDefaultSvcPort,
                        const LinkReport& report = {}, const LogFetchLimits& limits = {});

}  // namespace farm_ops
