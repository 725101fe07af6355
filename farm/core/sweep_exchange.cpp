/*
 * Drives one non-blocking TCP exchange through connect, an optional hold, send, read and close, as
 * a state machine that the sweep's event loop steps with OnReady and OnDeadline. Each step can
 * reset deadline_ and change what events() returns, so the caller has to read both again after
 * every call. The read uses one of two sizings: a command service reply of exactly kRspPktSize
 * bytes, or an API read style's buffer, per-call size and call count, with a share of the process
 * reply budget needed beyond the free part. Finish closes the socket and fixes end_, and
 * TakeApiReply or TakeSvcResult then turn the outcome into the blocking exchanges' result types.
 */
#include "farm/core/sweep_exchange.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "common/ipv4.h"
#include "link/reply_budget.h"

namespace farm {

namespace {

// The deadline of an exchange that waits on nothing (held or closed): OnDeadline returns at once
// for it.
constexpr SweepClock::time_point kNever = SweepClock::time_point::max();
constexpr int kReceiveBufferBytes = 16384;  // as every connect of the status collection sets it

SweepClock::time_point After(SweepClock::time_point now, std::chrono::milliseconds wait) { return now + wait; }

}  // namespace

// Every failure path here calls Finish before it returns. A new exchange is therefore either
// Connecting with a connect deadline, already past the connect through Connected, or Closed with
// end_ ConnectFailed.
SweepExchange::SweepExchange(SweepRequest request, SweepClock::time_point now)
    : request_(std::move(request)), deadline_(kNever) {
    fd_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd_) {
        ConnectFailed(errno, "new socket failed");
        return;
    }
    // The parsed address is in host byte order, which is why it passes through htonl below.
    const auto host = common::ParseIpv4(request_.ip);
    if (!host) {
        ConnectFailed(EINVAL, "select timeout");
        return;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(request_.port);
    addr.sin_addr.s_addr = htonl(*host);
    // Set before connect so that the size already applies while the connection is set up.
    int rcvbuf = kReceiveBufferBytes;
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    // A non-blocking connect can succeed at once, for example to a local peer. EINPROGRESS arms
    // the connect deadline and waits for EPOLLOUT. Any other errno fails the exchange now.
    if (::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
        Connected(now);
    } else if (errno == EINPROGRESS) {
        deadline_ = After(now, request_.connectTimeout);
    } else {
        ConnectFailed(errno, "select timeout");
    }
}

uint32_t SweepExchange::events() const {
    switch (state_) {
        case State::Connecting:
        case State::Sending:
            return EPOLLOUT;
        case State::Reading:
            return EPOLLIN;
        case State::Held:
        case State::Closed:
            return 0;
    }
    return 0;
}

// The error and the reason are kept for TakeApiReply, TakeSvcResult and the trace lines the probe
// writes.
void SweepExchange::ConnectFailed(int error, const char* reason) {
    connectError_ = error;
    connectReason_ = reason;
    Finish(SweepEnd::ConnectFailed);
}

// After this fd() gives -1 and the deadline is kNever, so the exchange waits on nothing further.
void SweepExchange::Finish(SweepEnd end) {
    end_ = end;
    state_ = State::Closed;
    deadline_ = kNever;
    fd_.reset();
}

void SweepExchange::Connected(SweepClock::time_point now) {
    // released_ covers a Release that came while the exchange was still connecting: in that case
    // it sends as soon as the connect completes, with no stop in Held.
    if (request_.hold && !released_) {
        state_ = State::Held;
        deadline_ = kNever;
        return;
    }
    StartSending(now);
}

void SweepExchange::Release(SweepClock::time_point now) {
    released_ = true;
    // In any other state Release only sets the flag, which Connected checks later.
    if (state_ == State::Held) StartSending(now);
}

void SweepExchange::StartSending(SweepClock::time_point now) {
    state_ = State::Sending;
    // A send time-out of 0 leaves the send without a bound.
    deadline_ = request_.sendTimeout.count() > 0 ? After(now, request_.sendTimeout) : kNever;
    TrySend(now);
}

void SweepExchange::TrySend(SweepClock::time_point now) {
    // sent_ persists across calls, so a partial send picks up where it stopped on the next
    // EPOLLOUT.
    while (sent_ < request_.bytes.size()) {
        const ssize_t n = ::send(fd_.get(), request_.bytes.data() + sent_, request_.bytes.size() - sent_, MSG_NOSIGNAL);
        if (n > 0) {
            sent_ += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // the rest when writable
        // A send that returns 0 with bytes still left, or a hard error, ends the exchange.
        // sendError_ stays 0 in the first case.
        sendError_ = n < 0 ? errno : 0;
        Finish(SweepEnd::SendFailed);
        return;
    }
    // An empty request reaches this line at once and goes straight to reading.
    StartReading(now);
}

void SweepExchange::StartReading(SweepClock::time_point now) {
    state_ = State::Reading;
    if (request_.shape == ReplyShape::SvcExact) {
        // maxCalls_ equals the packet size, so even a peer that sends one byte per receive can
        // still fill the packet.
        fullRoom_ = room_ = devlink::kRspPktSize;
        perCall_ = devlink::kRspPktSize;
        maxCalls_ = static_cast<int>(devlink::kRspPktSize);
        // The whole reply is gathered within one receive time-out.
        readBounded_ = request_.receiveTimeout.count() > 0;
        readDeadline_ = After(now, request_.receiveTimeout);
    } else {
        const devlink::ReadStyleLimits limits = devlink::LimitsOf(request_.style);
        // A style with no buffer ends the read before any receive is made.
        if (limits.buffer == 0) {
            Finish(SweepEnd::Read);
            return;
        }
        // One byte of the style's buffer is held back. For example, a buffer of 16384 gives
        // fullRoom_ 16383. room_ begins at the free part, capped at fullRoom_.
        fullRoom_ = limits.buffer - 1;
        room_ = std::min(fullRoom_, devlink::kFreeReplyBytes);
        perCall_ = limits.perCall;
        maxCalls_ = limits.maxCalls;
        readBounded_ = request_.readDeadline.count() > 0;
        readDeadline_ = After(now, request_.readDeadline);
    }
    ArmReceive(now);
    // A reply may already be waiting (a loopback peer answers at once).
    ReadAvailable(now);
}

// For drain styles every wait gets its own receive time-out, but never later than the bound on the
// whole read. For example, at time t with a 2000 ms receive time-out and readDeadline_ t+500, the
// deadline becomes t+500. SvcExact keeps the single deadline set in StartReading.
void SweepExchange::ArmReceive(SweepClock::time_point now) {
    if (request_.shape == ReplyShape::SvcExact) {
        deadline_ = readBounded_ ? readDeadline_ : kNever;
        return;
    }
    SweepClock::time_point next = request_.receiveTimeout.count() > 0 ? After(now, request_.receiveTimeout) : kNever;
    if (readBounded_) next = std::min(next, readDeadline_);
    deadline_ = next;
}

// Only a receive that would block re-arms the deadline and returns. Every other way out of the
// loop (room full, calls used up, no share, peer closed, error) ends in Finish(Read).
void SweepExchange::ReadAvailable(SweepClock::time_point now) {
    std::string& bytes = read_.bytes;
    while (bytes.size() < fullRoom_) {
        if (request_.shape == ReplyShape::ApiStyle && bytes.size() == room_) {
            // Beyond the free part only under a share of the reply budget, taken without
            // waiting: the loop serves every other exchange meanwhile.
            read_.share = devlink::ReplyBudget::Process().Take(
                devlink::ReplyShareBytes(fullRoom_ + 1, devlink::ReplyForm::Checked), now);
            // Without a share the read stops at the free part and is marked as cut.
            if (!read_.share) {
                read_.cut = true;
                break;
            }
            room_ = fullRoom_;
            // The count is raised so that the call that needs the extra room is allowed even when
            // the free part used up the style's calls.
            maxCalls_ = std::max(maxCalls_, read_.calls + 1);
        }
        if (read_.calls >= maxCalls_) break;
        const std::size_t want = std::min(perCall_, room_ - bytes.size());
        const std::size_t had = bytes.size();
        // The string grows before recv writes into it and is trimmed to the bytes actually
        // received. On failure it returns to its old size.
        bytes.resize(had + want);
        const ssize_t n = ::recv(fd_.get(), bytes.data() + had, want, 0);
        if (n > 0) {
            bytes.resize(had + static_cast<std::size_t>(n));
            ++read_.calls;
            continue;
        }
        bytes.resize(had);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            ArmReceive(now);
            return;
        }
        // recv returning 0 means the peer closed, and it is recorded as error 0.
        read_.lastError = n < 0 ? errno : 0;
        break;
    }
    Finish(SweepEnd::Read);
}

void SweepExchange::OnReady(uint32_t events, SweepClock::time_point now) {
    switch (state_) {
        case State::Connecting: {
            int error = 0;
            socklen_t len = sizeof error;
            // For a non-blocking connect, writability alone does not show success; SO_ERROR tells
            // whether the connect failed.
            if (::getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
            if (error != 0) {
                ConnectFailed(error, "select timeout");
            } else if (events & EPOLLOUT) {
                Connected(now);
            }
            return;
        }
        case State::Sending:
            TrySend(now);
            return;
        case State::Reading:
            ReadAvailable(now);
            return;
        case State::Held:
        case State::Closed:
            return;
    }
}

bool SweepExchange::ReadyNow(short events) const {
    pollfd p{fd_.get(), events, 0};
    // POLLERR and POLLHUP count as ready, so that the handler can find the error itself.
    return ::poll(&p, 1, 0) > 0 && (p.revents & (events | POLLERR | POLLHUP)) != 0;
}

void SweepExchange::OnDeadline(SweepClock::time_point now) {
    // The deadline may have moved since the loop last read it.
    if (now < deadline_) return;
    // The loop may come to a deadline before it has seen the events of the same moment
    // (thousands of exchanges end at once): what the socket already holds counts.
    const short wanted = state_ == State::Reading ? POLLIN : POLLOUT;
    if ((state_ == State::Connecting || state_ == State::Sending || state_ == State::Reading) && ReadyNow(wanted)) {
        const State before = state_;
        OnReady(state_ == State::Reading ? EPOLLIN : EPOLLOUT, now);
        // The deadline still applies only when the state is unchanged, the exchange is not done,
        // and the deadline is not after now. For example, a read that took more bytes and re-armed
        // to a later deadline survives.
        if (state_ != before || done() || now < deadline_) return;
    }
    switch (state_) {
        case State::Connecting:
            ConnectFailed(ETIMEDOUT, "select timeout");
            return;
        case State::Sending:
            sendError_ = EAGAIN;
            Finish(SweepEnd::SendFailed);
            return;
        case State::Reading:
            // A receive that timed out reports what a socket time-out reports; the end of
            // the whole read's bound reports nothing.
            if (!(readBounded_ && now >= readDeadline_) || request_.shape == ReplyShape::SvcExact) {
                // SvcExact always reports EAGAIN here, because its only deadline is the receive
                // time-out.
                read_.lastError = EAGAIN;
            }
            Finish(SweepEnd::Read);
            return;
        case State::Held:
        case State::Closed:
            return;
    }
}

// Moves read_ out, so it gives the read's reply only once. An exchange still Running is reported
// as a connect failure with connectError_ 0.
devlink::ApiReply SweepExchange::TakeApiReply() {
    devlink::ApiReply reply;
    switch (end_) {
        case SweepEnd::Running:
        case SweepEnd::ConnectFailed:
            reply.error = devlink::ApiError::ConnectFailed;
            reply.systemError = connectError_;
            return reply;
        case SweepEnd::SendFailed:
            reply.error = devlink::ApiError::SendFailed;
            reply.systemError = sendError_;
            return reply;
        case SweepEnd::Read:
            break;
    }
    // The status readers take their fields from the text: no tree is built.
    devlink::FinishApiReply(std::move(read_), reply, devlink::ReplyForm::Checked);
    return reply;
}

// Leaves read_ in place, so this can be called again. Only a reply of exactly kRspPktSize bytes
// counts as Reply. A shorter one is NoReply, but it is still unserialized and carries the read's
// last error.
devlink::SvcResult SweepExchange::TakeSvcResult() const {
    devlink::SvcResult result;
    switch (end_) {
        case SweepEnd::Running:
        case SweepEnd::ConnectFailed:
            result.outcome = devlink::SvcOutcome::NotConnected;
            result.systemError = connectError_;
            return result;
        case SweepEnd::SendFailed:
            result.outcome = devlink::SvcOutcome::SendFailed;
            result.systemError = sendError_;
            return result;
        case SweepEnd::Read:
            break;
    }
    result.replyBytes = read_.bytes.size();
    result.systemError = read_.lastError;
    result.outcome =
        result.replyBytes == devlink::kRspPktSize ? devlink::SvcOutcome::Reply : devlink::SvcOutcome::NoReply;
    devlink::rsp_pkt::unserialize(read_.bytes, result.reply);
    return result;
}

}  // namespace farm
