#pragma once
// One exchange of the fast sweep on a non-blocking socket: connect, send the request, read
// the reply by its read style, close. It never blocks; the sweep's event loop tells it when
// its socket is ready or its deadline has passed, and asks which events and which deadline
// it waits for next. The time-outs are those of the blocking exchange: the connect time-out,
// 2000 ms to send, the read style's receive time-out per receive, and a bound on the whole
// read.
#include <chrono>
#include <cstdint>
#include <string>

#include "common/unique_fd.h"
#include "link/command_service.h"
#include "link/miner_api.h"

namespace farm {

using SweepClock = std::chrono::steady_clock;

enum class ReplyShape {
    ApiStyle,  // a miner API reply read by `style`
    SvcExact,  // a command service reply of exactly 1072 bytes, gathered within the receive time-out
};

struct SweepRequest {
    std::string ip;
    uint16_t port = 0;
    std::string bytes;
    ReplyShape shape = ReplyShape::ApiStyle;
    devlink::ReadStyle style = devlink::ReadStyle::Drain16K;
    std::chrono::milliseconds connectTimeout{100};
    std::chrono::milliseconds sendTimeout = devlink::kSendTimeout;
    std::chrono::milliseconds receiveTimeout = devlink::kDefaultReceiveTimeout;
    std::chrono::milliseconds readDeadline{0};  // the whole read of a drain style; 0 = none
    // Connect, then wait for Release() before sending: a connection made ahead of the step
    // that may need it.
    bool hold = false;
};

// How the exchange ended.
enum class SweepEnd { Running, ConnectFailed, SendFailed, Read };

class SweepExchange {
public:
    SweepExchange(SweepRequest request, SweepClock::time_point now);
    SweepExchange(const SweepExchange&) = delete;
    SweepExchange& operator=(const SweepExchange&) = delete;

    // The descriptor while one is open (-1 otherwise) and the events it waits for (EPOLLIN,
    // EPOLLOUT or none while held).
    int fd() const { return fd_.get(); }
    uint32_t events() const;
    SweepClock::time_point deadline() const { return deadline_; }
    bool done() const { return end_ != SweepEnd::Running; }
    // Connected and waiting for Release().
    bool held() const { return state_ == State::Held; }

    void OnReady(uint32_t events, SweepClock::time_point now);
    void OnDeadline(SweepClock::time_point now);
    // A held connection goes on with its request (at once when it is already connected).
    void Release(SweepClock::time_point now);

    SweepEnd end() const { return end_; }
    int connectError() const { return connectError_; }
    const char* connectReason() const { return connectReason_; }
    const std::string& ip() const { return request_.ip; }

    // The outcome in the form the blocking exchanges give it.
    devlink::ApiReply TakeApiReply();
    devlink::SvcResult TakeSvcResult() const;

private:
    enum class State { Connecting, Held, Sending, Reading, Closed };

    void Connected(SweepClock::time_point now);
    void StartSending(SweepClock::time_point now);
    void TrySend(SweepClock::time_point now);
    void StartReading(SweepClock::time_point now);
    void ReadAvailable(SweepClock::time_point now);
    void ConnectFailed(int error, const char* reason);
    void Finish(SweepEnd end);
    void ArmReceive(SweepClock::time_point now);
    bool ReadyNow(short events) const;

    const SweepRequest request_;
    common::UniqueFd fd_;
    State state_ = State::Connecting;
    SweepEnd end_ = SweepEnd::Running;
    bool released_ = false;
    SweepClock::time_point deadline_;
    SweepClock::time_point readDeadline_;
    bool readBounded_ = false;

    int connectError_ = 0;
    const char* connectReason_ = nullptr;
    int sendError_ = 0;
    std::size_t sent_ = 0;

    // The read: as the blocking read styles count it.
    devlink::ReadResult read_;
    std::size_t room_ = 0;
    std::size_t fullRoom_ = 0;
    std::size_t perCall_ = 0;
    int maxCalls_ = 0;
};

}  // namespace farm
