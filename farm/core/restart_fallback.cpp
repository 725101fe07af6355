/*
 * Restarts or reboots a device over the first route that connects, trying the command service
 * before the miner API. The service route sends a request packet with an empty body. The API route
 * sends the JSON command and keeps its text in the result. Nothing is read back. When both
 * connects fail, the result stays Unreachable with sentWhole false.
 */
#include "farm/core/restart_fallback.h"

#include "common/unique_fd.h"
#include "link/command_service_codec.h"
#include "link/miner_api.h"

namespace farm {

RestartResult RestartWithFallback(const std::string& ip, RestartKind kind, std::chrono::milliseconds timeout,
                                  const common::NetPorts& ports, const devlink::LinkReport& report) {
    RestartResult result;
    common::UniqueFd fd;
    // The service route is taken only when this connect returns 0; any other return falls through
    // to the API port.
    if (devlink::Stream_Connect(fd, ip, 0, timeout, ports.svc, report) == 0) {
        result.route = RestartRoute::Service;
        const uint32_t code = kind == RestartKind::Restart ? devlink::SVC_RESTART : devlink::SVC_REBOOT;
        const std::string bytes = devlink::req_pkt::Text(code, {}).serialize();
        // A short write or an error return both leave sentWhole false; the route is still reported
        // as Service.
        result.sentWhole =
            devlink::Stream_Send(fd.get(), bytes.data(), bytes.size(), report) == static_cast<long>(bytes.size());
        return result;
    }
    if (devlink::Stream_Connect(fd, ip, ports.api, timeout, ports.svc, report) == 0) {
        result.route = RestartRoute::Api;
        // The request text is stored before the send, so it is in the result even when the send
        // fails.
        result.apiRequest = devlink::ApiRequest(kind == RestartKind::Restart ? "restart" : "reboot");
        result.sentWhole = devlink::Stream_Send(fd.get(), result.apiRequest.data(), result.apiRequest.size(), report) ==
                           static_cast<long>(result.apiRequest.size());
        return result;
    }
    return result;
}

}  // namespace farm
