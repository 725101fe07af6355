/*
 * Carries one address through the status query's steps on the sweep's event loop. Each step is an
 * exchange whose end comes back through OnDone, which hands the reply to steps_ and calls Advance
 * for the next one. The command service connection is made at Begin and held in svc_. If it fails
 * before it is wanted, the failure is kept in svcFailed_ and replayed when the name request step
 * comes; the summary step and the end of the steps close it. A listed device then gets a
 * pgawarnstatus exchange for its power cell, and finished_ tells the loop that List may write the
 * row.
 */
#include "farm/core/sweep_probe.h"

#include <cerrno>

#include "farm/core/arp_lookup.h"
#include "farm/core/power_consumption.h"
#include "farm/core/status_query.h"
#include "link/dev_name_request.h"

namespace farm {

// steps_ is built from ip_, which is declared before it and so is already initialized here.
SweepProbe::SweepProbe(StatusCollection& status, const SweepProbeSettings& settings, std::string ip, bool withArp)
    : status_(status),
      settings_(settings),
      ip_(std::move(ip)),
      withArp_(withArp),
      steps_(status.StartQuery(ip_, std::string())) {}

void SweepProbe::Begin(SweepExchanges& loop) {
    StartApi(loop, "devs");
    // The command service is reached in the same connect time-out as the miner API; the
    // connection waits there until the name request needs it.
    svc_ = loop.Start(NameRequest(/*hold=*/true), *this, SweepRole::Svc);
}

// Only the receive time-out is set here; the send time-out is the request's default.
SweepRequest SweepProbe::NameRequest(bool hold) const {
    SweepRequest svc;
    svc.ip = ip_;
    svc.port = settings_.svcPort;
    svc.bytes = devlink::req_pkt::Text(devlink::SVC_DEVNAME, {}).serialize();
    svc.shape = ReplyShape::SvcExact;
    svc.connectTimeout = settings_.connectTimeout;
    svc.receiveTimeout = devlink::kNameReplyTimeout;
    svc.hold = hold;
    return svc;
}

// Copies the blocking status exchange's port, request, style and time-outs, so the sweep reads
// each step the way the blocking path does.
void SweepProbe::StartApi(SweepExchanges& loop, const char* command) {
    const devlink::ApiExchange e =
        StatusExchange(ip_, settings_.apiPort, settings_.connectTimeout, command, settings_.readDeadline);
    SweepRequest r;
    r.ip = ip_;
    r.port = e.port;
    r.bytes = e.request;
    r.style = e.style;
    // The sweep's loop counts its deadlines in whole milliseconds; every value here fits.
    r.connectTimeout = e.connectTimeout;
    r.sendTimeout = e.sendTimeout;
    r.receiveTimeout = e.receiveTimeout;
    r.readDeadline = e.readDeadline;
    loop.Start(std::move(r), *this, SweepRole::Api);
}

void SweepProbe::TraceConnectFailure(const SweepExchange& exchange) {
    settings_.report.TraceLine(devlink::ConnectFailureLine(exchange.connectError(), exchange.connectReason(), ip_));
}

namespace {

// A reset or a refusal is the device's answer; silence is what a lost packet leaves.
bool Unanswered(int connectError) { return connectError != ECONNREFUSED && connectError != ECONNRESET; }

}  // namespace

// troubled_ only ever turns on: a single unanswered exchange marks the whole probe.
void SweepProbe::NoteApiOutcome(const devlink::ApiReply& reply, const SweepExchange& exchange) {
    switch (reply.error) {
        case devlink::ApiError::ConnectFailed:
            troubled_ = troubled_ || Unanswered(exchange.connectError());
            break;
        case devlink::ApiError::SendFailed:
        case devlink::ApiError::NothingReceived:
            troubled_ = troubled_ || Unanswered(reply.systemError);
            break;
        default:
            break;
    }
}

void SweepProbe::OnDone(SweepExchanges& loop, SweepRole role, SweepExchange& exchange) {
    switch (role) {
        case SweepRole::Api: {
            devlink::ApiReply reply = exchange.TakeApiReply();
            NoteApiOutcome(reply, exchange);
            if (reply.error == devlink::ApiError::ConnectFailed) TraceConnectFailure(exchange);
            // While the devs reply is pending, Next() is still Devs, and that tells which reply
            // this is. apiConnectFailed_ is taken only from devs.
            if (steps_.Next() == QueryStep::Devs) {
                apiConnectFailed_ = reply.error == devlink::ApiError::ConnectFailed;
                steps_.OnDevs(reply);
            } else {
                steps_.OnSummary(reply);
            }
            Advance(loop);
            return;
        }
        case SweepRole::Svc: {
            // The loop drops the id after OnDone, so svc_ must not keep it.
            svc_.reset();
            const devlink::SvcResult result = exchange.TakeSvcResult();
            if (result.outcome == devlink::SvcOutcome::NotConnected) {
                troubled_ = troubled_ || Unanswered(exchange.connectError());
            } else if (result.outcome == devlink::SvcOutcome::SendFailed ||
                       result.outcome == devlink::SvcOutcome::NoReply) {
                troubled_ = true;
            }
            // A failure that comes before the steps ask for the name is stored, together with its
            // trace line. It is traced only if StartName later replays it.
            if (!svcWanted_) {
                // Made ahead and failed before anyone asked: kept for the name request.
                svcFailed_ = result;
                svcFailureLine_ = devlink::ConnectFailureLine(exchange.connectError(), exchange.connectReason(), ip_);
                return;
            }
            if (result.outcome == devlink::SvcOutcome::NotConnected) TraceConnectFailure(exchange);
            NameOutcome(loop, result);
            return;
        }
        case SweepRole::Power: {
            devlink::ApiReply reply = exchange.TakeApiReply();
            NoteApiOutcome(reply, exchange);
            // The power reply ends the probe whatever its outcome; PowerConsumptionCell turns it
            // into the cell text.
            Complete(PowerConsumptionCell(std::move(reply)));
            return;
        }
    }
}

void SweepProbe::Advance(SweepExchanges& loop) {
    switch (steps_.Next()) {
        case QueryStep::Devs:
            // A new devs attempt starts with no connect failure noted.
            apiConnectFailed_ = false;
            StartApi(loop, "devs");
            return;
        case QueryStep::Summary:
            // Reaching summary means the miner API answered, so the connection made ahead and any
            // stored failure are dropped unused.
            CloseSvc(loop);
            StartApi(loop, "summary");
            return;
        case QueryStep::NameRequest:
            StartName(loop);
            return;
        case QueryStep::Done:
            break;
    }
    CloseSvc(loop);
    // A device the list will not show gets no power read.
    if (!steps_.Listed()) {
        Complete(std::nullopt);
        return;
    }
    // Column 24 as the power pass after the scan would read it, while the device is at hand.
    SweepRequest power;
    power.ip = ip_;
    power.port = settings_.apiPort;
    power.bytes = devlink::ApiRequest("pgawarnstatus");
    power.style = devlink::ReadStyle::Single4K;
    power.connectTimeout = settings_.connectTimeout;
    loop.Start(std::move(power), *this, SweepRole::Power);
}

// Uses the held connection when one is open, replays a stored failure without a new connect, or
// else makes a new connection that sends at once.
void SweepProbe::StartName(SweepExchanges& loop) {
    svcWanted_ = true;
    if (svc_) {
        loop.Release(*svc_);
        return;
    }
    if (svcFailed_) {
        const devlink::SvcResult result = *svcFailed_;
        svcFailed_.reset();
        settings_.report.TraceLine(svcFailureLine_);
        NameOutcome(loop, result);
        return;
    }
    svc_ = loop.Start(NameRequest(/*hold=*/false), *this, SweepRole::Svc);
}

void SweepProbe::NameOutcome(SweepExchanges& loop, const devlink::SvcResult& result) {
    svcWanted_ = false;
    svc_.reset();
    // Neither port took a connection: nothing is there, and asking again in a second attempt
    // would only cost another time-out.
    const bool nothingThere =
        steps_.attempt() == 0 && apiConnectFailed_ && result.outcome == devlink::SvcOutcome::NotConnected;
    steps_.OnName(devlink::NameRequestFromReply(result, ip_,
                                                [this](const std::string& line) { settings_.report.TraceLine(line); }));
    // The probe ends here with no Advance, so no power cell is read.
    if (nothingThere) {
        finished_ = true;
        return;
    }
    Advance(loop);
}

void SweepProbe::CloseSvc(SweepExchanges& loop) {
    if (svc_) loop.Close(*svc_);
    // Clearing svcFailed_ as well stops a later StartName from replaying a failure that belongs to
    // a closed step.
    svc_.reset();
    svcFailed_.reset();
}

void SweepProbe::Complete(std::optional<std::string> powerCell) {
    powerCell_ = std::move(powerCell);
    finished_ = true;
}

void SweepProbe::List() {
    ArpStep arp;
    // Without withArp_ the step stays empty. The power cell is passed as null when none was read.
    if (withArp_) arp = [ip = ip_] { return ResolveNeighbourMac(ip); };
    status_.ListDevice(steps_, arp, powerCell_ ? &*powerCell_ : nullptr);
}

}  // namespace farm
