/*
 * Provides the TCP calls used to reach a board. Stream_Connect connects non-blocking against a
 * deadline taken on entry, and stretches every failed connect to that deadline before tracing a
 * line and setting errno. Stream_Send and Stream_Recv each set a socket time-out and then make one
 * call, retried only on EINTR; they expect the blocking socket a connect hands back. PlainConnect
 * is the station's variant: a refusal ends at once, and a stop descriptor can cut the wait short.
 * Its result is classified so that StationConnectFailureLine can pick a message. Both connects
 * share WaitConnected's poll loop.
 */
#include "link/stream_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <limits>
#include <thread>

#include "common/ipv4.h"
#include "common/strings.h"

namespace devlink {

namespace {

using Clock = std::chrono::steady_clock;

// A time-out of zero or less leaves the timeval zeroed, which the socket layer takes as no
// time-out. For example, 2500 ms becomes {2 s, 500000 µs}.
bool SetTimeoutOption(int fd, int option, std::chrono::milliseconds timeout) {
    timeval tv{};
    if (timeout.count() > 0) {
        const ConnectTimeout split = ConnectTimeoutOf(timeout);
        tv.tv_sec = static_cast<time_t>(split.seconds);
        tv.tv_usec = static_cast<suseconds_t>(split.microseconds);
    }
    return ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

// The flags are read, changed and written back, so flags other than O_NONBLOCK are kept.
bool SetNonBlocking(int fd, bool on) {
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0) return false;
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(fd, F_SETFL, flags) == 0;
}

// A refused connect is held until the deadline, so that a closed port costs what a silent
// address costs: the scan's timing does not depend on which of the two it met.
void SleepUntil(Clock::time_point deadline) {
    while (Clock::now() < deadline) std::this_thread::sleep_until(deadline);
}

// Waits for the non-blocking connect to finish. Returns 0 when connected, else the error code
// (ECANCELED when `stopFd` became readable first).
int WaitConnected(int fd, Clock::time_point deadline, int stopFd = -1) {
    // poll's wait is clamped to what an int holds, so a longer wait can return 0 early; the loop
    // then polls again until the deadline has really passed.
    for (;;) {
        // Rounded up: the wait never ends before the deadline. A wait beyond what poll takes
        // goes round again.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // A deadline already passed gives a wait of 0, so poll only checks the current state once.
        const int waitMs = static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max()));
        // With no stop descriptor, nfds is 1 and the second entry is never read.
        pollfd p[2] = {{fd, POLLOUT, 0}, {stopFd, POLLIN, 0}};
        int n = ::poll(p, stopFd >= 0 ? 2 : 1, waitMs);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // The stop is checked before the connect result, so it wins when both are ready in the
        // same poll.
        if (stopFd >= 0 && p[1].revents != 0) return ECANCELED;
        if (n == 0) {
            if (Clock::now() < deadline) continue;
            return ETIMEDOUT;
        }
        // POLLOUT only says the connect has finished; SO_ERROR tells whether it succeeded (0) or
        // gives the failure's errno.
        int soError = 0;
        socklen_t len = sizeof soError;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) return errno;
        return soError;
    }
}

}  // namespace

std::string ConnectFailureLine(int error, const char* reason, const std::string& ip) {
    return common::Format("last error %d %s for %s!!\r\n", error, reason, ip.c_str());
}

// duration_cast truncates, and the remainder becomes microseconds: 2500 ms gives 2 s and 500000
// µs.
ConnectTimeout ConnectTimeoutOf(std::chrono::milliseconds timeout) {
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    return ConnectTimeout{static_cast<long>(whole.count()),
                          static_cast<long>(std::chrono::microseconds(timeout - whole).count())};
}

void LinkReport::TraceLine(const std::string& line) const {
    if (debugLog) {
        debugLog->Append(common::LogPane::Debug, line, false);
    } else {
        common::Trace(line);
    }
}

void LinkReport::SetsockoptError() const {
    if (prompter) {
        prompter->Inform("setsockopt error");
    } else {
        common::Trace("setsockopt error");
    }
}

int Stream_Connect(common::UniqueFd& out, const std::string& ip, uint16_t port, std::chrono::milliseconds timeout,
                   uint16_t svcPort, const LinkReport& report) {
    out.reset();
    // The deadline is taken before the socket is even made, so the whole call, including the sleep
    // after a failure, lasts about `timeout` from entry.
    const auto deadline = Clock::now() + timeout;
    int error = 0;
    const char* reason = nullptr;

    common::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        error = errno;
        reason = "new socket failed";
    } else {
        if (port == 0) port = svcPort;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        auto host = common::ParseIpv4(ip);
        if (!host) {
            // Not an address at all: nothing to wait for.
            error = EINVAL;
            // An unparseable address is reported with EINVAL under the same reason as a failed
            // connect. Unlike a real failure, it does not sleep to the deadline.
            reason = "select timeout";
        } else {
            addr.sin_addr.s_addr = htonl(*host);
            // Non-blocking so that connect returns at once and the wait is bounded by the deadline
            // in WaitConnected.
            SetNonBlocking(fd.get(), true);
            int rcvbuf = 16384;
            ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
            int rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
            if (rc != 0) {
                // An immediate error, a refusal and a time-out all end here. The socket is closed
                // and the call sleeps to the deadline. For example, with a 3000 ms time-out, a
                // refusal after 5 ms still returns after about 3010 ms.
                error = errno == EINPROGRESS ? WaitConnected(fd.get(), deadline) : errno;
                if (error != 0) {
                    reason = "select timeout";
                    fd.reset();
                    SleepUntil(deadline);
                }
            }
            // Back to blocking, so later sends and receives are bounded by SO_SNDTIMEO and
            // SO_RCVTIMEO rather than by poll.
            if (!reason && !SetNonBlocking(fd.get(), false)) {
                error = errno;
                reason = "ioctlsocket failed";
                fd.reset();
            }
        }
    }

    if (reason) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        report.TraceLine(ConnectFailureLine(error, reason, ip));
        // errno is set last, because the sleep and the trace may change it.
        errno = error;
        return -1;
    }
    out = std::move(fd);
    return 0;
}

bool SetSendTimeout(int fd, std::chrono::milliseconds timeout) { return SetTimeoutOption(fd, SO_SNDTIMEO, timeout); }
bool SetReceiveTimeout(int fd, std::chrono::milliseconds timeout) { return SetTimeoutOption(fd, SO_RCVTIMEO, timeout); }

long Stream_Send(int fd, const void* bytes, std::size_t length, const LinkReport& report) {
    // A failed setsockopt is only reported; the send still goes ahead. MSG_NOSIGNAL makes a closed
    // peer give EPIPE instead of raising SIGPIPE. A partial count is returned as it is.
    if (!SetSendTimeout(fd, kSendTimeout)) report.SetsockoptError();
    ssize_t n;
    do {
        n = ::send(fd, bytes, length, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

StopWait WaitReadableOrStop(int fd, int stopFd, std::chrono::milliseconds timeout) {
    const bool bounded = timeout.count() > 0;
    // The deadline is fixed once, so retries after EINTR do not stretch the total wait.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int waitMs = -1;
        if (bounded) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // With the remaining time rounded up, TimedOut is only returned once the deadline has
            // actually passed.
            if (left <= 0) return StopWait::TimedOut;
            waitMs = static_cast<int>(std::min<long long>(left, std::numeric_limits<int>::max()));
        }
        pollfd p[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        const int n = ::poll(p, stopFd >= 0 ? 2 : 1, waitMs);
        if (n < 0 && errno == EINTR) continue;
        // A failing poll leaves the answer to the receive that follows.
        if (n < 0) return StopWait::Ready;
        // A readable stop descriptor wins even when data is also waiting.
        if (stopFd >= 0 && p[1].revents != 0) return StopWait::Stopped;
        if (n > 0) return StopWait::Ready;
    }
}

long Stream_Recv(std::chrono::milliseconds timeout, int fd, void* buffer, std::size_t capacity,
                 const LinkReport& report) {
    // A time-out of zero or less clears any earlier receive time-out, so recv then blocks until
    // data, close or error.
    if (!SetReceiveTimeout(fd, timeout)) report.SetsockoptError();
    ssize_t n;
    do {
        n = ::recv(fd, buffer, capacity, 0);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

// Any errno other than these four becomes Other; the caller keeps the code in PlainConnectResult.
PlainConnectError ClassifyConnectError(int code) {
    switch (code) {
        case 0:
            return PlainConnectError::None;
        case ECONNREFUSED:
            return PlainConnectError::Refused;
        case ETIMEDOUT:
            return PlainConnectError::TimedOut;
        case ECANCELED:
            return PlainConnectError::Cancelled;
        default:
            return PlainConnectError::Other;
    }
}

PlainConnectResult PlainConnect(common::UniqueFd& out, const std::string& ip, uint16_t port,
                                std::chrono::milliseconds bound, int stopFd) {
    out.reset();
    common::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return {PlainConnectError::Other, errno};
    auto host = common::ParseIpv4(ip);
    if (!host) return {PlainConnectError::Other, EINVAL};
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(*host);
    if (!SetNonBlocking(fd.get(), true)) return {PlainConnectError::Other, errno};
    int code = 0;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        code = errno;
        // After EINTR the connect still goes on in the background, so it is waited for just like
        // EINPROGRESS.
        if (code == EINPROGRESS || code == EINTR) {
            // A negative bound is clamped to zero, so poll checks once and an unfinished connect
            // ends as ETIMEDOUT.
            code = WaitConnected(fd.get(), Clock::now() + std::max(bound, std::chrono::milliseconds::zero()), stopFd);
        }
    }
    // Switching back to blocking only happens after a successful connect. If it fails, the socket
    // is dropped and the result is Other.
    if (code == 0 && !SetNonBlocking(fd.get(), false)) code = errno;
    if (code != 0) return {ClassifyConnectError(code), code};
    out = std::move(fd);
    return {};
}

// None and Cancelled give an empty line. The monitor's lines leave out the address; the operation
// lines include it.
std::string StationConnectFailureLine(const PlainConnectResult& result, const std::string& ip, StationConnectUse use) {
    const bool monitor = use == StationConnectUse::Monitor;
    switch (result.error) {
        case PlainConnectError::None:
        case PlainConnectError::Cancelled:  // the station itself gave up: nothing to tell
            return {};
        case PlainConnectError::Refused:
            if (monitor) return "请确认设备监听端口是否正确！\r\n";
            return common::Format("请确认设备%s已经打开并监听相应端口！\r\n", ip.c_str());
        case PlainConnectError::TimedOut:
            return monitor ? "连接超时，请确认设备是否已掉电！\r\n" : "连接超时，请确认服务器端是否启动！\r\n";
        case PlainConnectError::Other:
            if (monitor) return common::Format("1未知错误：%d\r\n", result.code);
            return common::Format("操作设备%s，未知错误：%d\r\n", ip.c_str(), result.code);
    }
    return {};
}

}  // namespace devlink
