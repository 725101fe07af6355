#pragma once
// Restart of the miner program or reboot of a board: through the command service when it can
// be reached, else as the JSON command on the miner API port.
#include <string>

#include "common/net_ports.h"
#include "link/stream_socket.h"

namespace farm {

// Restart of the miner program or reboot: through the command service when it can be reached,
// else as the JSON command on the API port. Nothing is read back.
enum class RestartKind { Restart, Reboot };
enum class RestartRoute { Service, Api, Unreachable };

struct RestartResult {
    RestartRoute route = RestartRoute::Unreachable;
    bool sentWhole = false;  // every byte of the request went out
    std::string apiRequest;  // the JSON request, when the API route was taken
};

RestartResult RestartWithFallback(const std::string& ip, RestartKind kind, std::chrono::milliseconds timeout,
                                  const common::NetPorts& ports, const devlink::LinkReport& report = {});

}  // namespace farm
