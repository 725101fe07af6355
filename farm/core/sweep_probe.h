#pragma once
// The fast sweep's reading of one address: the status query's steps, each exchange started on
// the sweep's event loop, then the power consumption of a device the list will show, then its
// row. The first `devs` connect goes out together with a connect to the command service, so
// that an address where nothing answers costs one connect time-out, not one per port; a
// device whose miner API answers never sees that second connection used.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "farm/core/query_steps.h"
#include "farm/core/sweep_exchange.h"

namespace farm {

class StatusCollection;

enum class SweepRole { Api, Svc, Power };

// What a probe asks of the event loop. Ids stay valid until the exchange is done (reported
// through SweepProbe::OnDone) or closed.
class SweepExchanges {
public:
    virtual ~SweepExchanges() = default;
    virtual uint64_t Start(SweepRequest request, class SweepProbe& owner, SweepRole role) = 0;
    virtual void Release(uint64_t id) = 0;
    virtual void Close(uint64_t id) = 0;
    virtual SweepClock::time_point now() const = 0;
};

struct SweepProbeSettings {
    uint16_t apiPort = 4029;
    uint16_t svcPort = 4350;
    std::chrono::milliseconds connectTimeout{100};
    std::chrono::milliseconds readDeadline{0};
    devlink::LinkReport report;  // where failed connects and short name replies are traced
};

class SweepProbe {
public:
    SweepProbe(StatusCollection& status, const SweepProbeSettings& settings, std::string ip, bool withArp);
    SweepProbe(const SweepProbe&) = delete;
    SweepProbe& operator=(const SweepProbe&) = delete;

    void Begin(SweepExchanges& loop);
    // An exchange of this probe has ended; the loop drops it after this call.
    void OnDone(SweepExchanges& loop, SweepRole role, SweepExchange& exchange);
    bool finished() const { return finished_; }

    const std::string& ip() const { return ip_; }
    bool withArp() const { return withArp_; }
    // Once finished: whether the address gives a row, and whether an exchange went unanswered
    // (a connect or a reply that timed out, a send that failed) the way a lost packet makes it.
    // A refused connect is an answer.
    bool listed() const { return steps_.Listed(); }
    bool troubled() const { return troubled_; }
    // Puts the finished probe's row into the list (nothing when it gives none).
    void List();

private:
    void Advance(SweepExchanges& loop);
    void StartApi(SweepExchanges& loop, const char* command);
    void StartName(SweepExchanges& loop);
    // SVC_DEVNAME to this address; `hold`: connect now, send when released.
    SweepRequest NameRequest(bool hold) const;
    void NameOutcome(SweepExchanges& loop, const devlink::SvcResult& result);
    void CloseSvc(SweepExchanges& loop);
    void Complete(std::optional<std::string> powerCell);
    void TraceConnectFailure(const SweepExchange& exchange);
    void NoteApiOutcome(const devlink::ApiReply& reply, const SweepExchange& exchange);

    StatusCollection& status_;
    const SweepProbeSettings settings_;
    const std::string ip_;
    const bool withArp_;
    QuerySteps steps_;

    std::optional<uint64_t> svc_;                  // the command service connection, made ahead or asked for
    bool svcWanted_ = false;                       // the steps asked for the name request
    std::optional<devlink::SvcResult> svcFailed_;  // the connection made ahead failed first
    std::string svcFailureLine_;                   // ... and how
    bool apiConnectFailed_ = false;                // this attempt's `devs` found no miner API
    bool troubled_ = false;
    std::optional<std::string> powerCell_;
    bool finished_ = false;
};

}  // namespace farm
