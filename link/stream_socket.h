#pragma once
// The TCP primitives every exchange with a board goes through: connect with a time-out,
// one send, one receive. Each call owns nothing beyond the descriptor it is handed.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/log_sink.h"
#include "common/prompter.h"
#include "common/unique_fd.h"

namespace devlink {

// The command service's port; a port of 0 given to Stream_Connect stands for it.
constexpr uint16_t kDefaultSvcPort = 4350;
// Every exchange sends with this time-out.
constexpr std::chrono::milliseconds kSendTimeout{2000};

// A time-out as the (seconds, microseconds) pair a socket option's timeval takes; every other
// time-out is a std::chrono duration.
struct ConnectTimeout {
    long seconds = 0;
    long microseconds = 0;
    std::chrono::milliseconds Duration() const {
        return std::chrono::seconds(seconds) +
               std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::microseconds(microseconds));
    }
};

// TIMEOUT-style: seconds = ms / 1000, microseconds = (ms mod 1000) * 1000.
ConnectTimeout ConnectTimeoutOf(std::chrono::milliseconds timeout);

// Where the socket layer reports trouble. Trace lines go to the debug pane of `debugLog`
// (standard error when none); "setsockopt error" goes to the prompter (a trace line when none).
struct LinkReport {
    common::LogSink* debugLog = nullptr;
    common::Prompter* prompter = nullptr;

    void TraceLine(const std::string& line) const;
    void SetsockoptError() const;
};

// Connects to ip:port (port 0 = svcPort) within the time-out. Returns 0 with a connected,
// blocking socket in `out`, or -1 with `out` empty and errno set, after the line
// "last error %d %s for %s!!\r\n" has been traced. A refused connection is not reported
// early: like a silent address it costs the whole time-out and ends as "select timeout".
int Stream_Connect(common::UniqueFd& out, const std::string& ip, uint16_t port, std::chrono::milliseconds timeout,
                   uint16_t svcPort = kDefaultSvcPort, const LinkReport& report = {});

// "last error %d %s for %s!!\r\n": how a failed connect is traced (reasons "new socket failed",
// "select timeout", "ioctlsocket failed").
std::string ConnectFailureLine(int error, const char* reason, const std::string& ip);

// Sets the 2000 ms send time-out and sends the bytes in one call; returns what send returned.
long Stream_Send(int fd, const void* bytes, std::size_t length, const LinkReport& report = {});

// Sets the receive time-out (0 or less = none) and receives once; returns what recv returned.
long Stream_Recv(std::chrono::milliseconds timeout, int fd, void* buffer, std::size_t capacity,
                 const LinkReport& report = {});

// Waits until `fd` has something to read, `stopFd` (none when negative) is readable, or the
// time-out (0 or less = none) has passed.
enum class StopWait { Ready, Stopped, TimedOut };
StopWait WaitReadableOrStop(int fd, int stopFd, std::chrono::milliseconds timeout);

// Socket time-outs, 0 or less = none. False when the option could not be set.
bool SetSendTimeout(int fd, std::chrono::milliseconds timeout);
bool SetReceiveTimeout(int fd, std::chrono::milliseconds timeout);

// The station's plain connect: it waits as long as the original platform's own connect did
// (about 21 s), not Linux's two minutes, and the caller reports the failure by its kind.
// Cancelled: the caller's stop descriptor became readable while the connect was under way.
enum class PlainConnectError { None, Refused, TimedOut, Other, Cancelled };

// What an unanswered connect of the station waits before it ends as timed out.
constexpr std::chrono::milliseconds kPlainConnectBound{21000};

struct PlainConnectResult {
    PlainConnectError error = PlainConnectError::None;
    int code = 0;  // errno of the failed connect
    bool ok() const { return error == PlainConnectError::None; }
};

PlainConnectError ClassifyConnectError(int code);
// Connects to ip:port; a refusal ends at once, silence after `bound` as TimedOut (ETIMEDOUT).
// The socket handed back blocks. `stopFd` (none when negative), polled beside the socket,
// ends the wait as soon as it is readable, as Cancelled (ECANCELED): a program that is
// closing does not wait out an address that never answers.
PlainConnectResult PlainConnect(common::UniqueFd& out, const std::string& ip, uint16_t port,
                                std::chrono::milliseconds bound = kPlainConnectBound, int stopFd = -1);

// Which station path reports the failure: its operations or its device monitor.
enum class StationConnectUse { Operation, Monitor };
// The station's line for a failed plain connect, e.g. "请确认设备%s已经打开并监听相应端口！\r\n".
std::string StationConnectFailureLine(const PlainConnectResult& result, const std::string& ip, StationConnectUse use);

}  // namespace devlink
