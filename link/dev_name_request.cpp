/*
 * Asks a board's command service for its name with SVC_DEVNAME and turns the outcome of the
 * exchange into one of three results. Every failure writes a trace line, except an unreachable
 * service.
 */
#include "link/dev_name_request.h"

namespace devlink {

NameRequestResult RequestDevName(const std::string& ip, std::chrono::milliseconds timeout, uint16_t svcPort,
                                 const LinkReport& report, const std::function<void(const std::string&)>& trace) {
    SvcRequest request = MakeSvcRequest(ip, SVC_DEVNAME, {}, timeout, svcPort);
    // The reply's wait is fixed at kNameReplyTimeout, whatever timeout the caller passed; Exact
    // asks for the whole reply.
    request.receiveTimeout = kNameReplyTimeout;
    request.count = ReplyCount::Exact;
    return NameRequestFromReply(SendSvcRequest(request, report), ip, trace);
}

NameRequestResult NameRequestFromReply(const SvcResult& result, const std::string& ip,
                                       const std::function<void(const std::string&)>& trace) {
    NameRequestResult out;
    switch (result.outcome) {
        case SvcOutcome::NotConnected:
            // An unreachable service keeps the default NotConnected outcome and writes no trace.
            return out;
        case SvcOutcome::SendFailed:
            trace("send req_pkt for dev name failed\r\n");
            out.outcome = NameRequestOutcome::NoName;
            return out;
        case SvcOutcome::Sent:
        // A request that went out without any reply is treated the same as a missing reply.
        case SvcOutcome::NoReply:
            trace("接收" + ip + "获取名称回复失败\r\n");
            out.outcome = NameRequestOutcome::NoName;
            return out;
        case SvcOutcome::Reply:
            break;
    }
    out.outcome = NameRequestOutcome::Named;
    out.info = ParseDevName(result.reply);
    return out;
}

}  // namespace devlink
