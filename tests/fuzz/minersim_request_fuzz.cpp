// What minersim parses from its clients: an API request, a command-service request packet
// and a management datagram (the board side of the command request).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "link/command_service.h"
#include "link/dev_package.h"
#include "sim/board_profile.h"
#include "sim/board_replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    static const sim::BoardProfile profile = sim::ModelProfile("QV-J3", "10.0.0.1");

    sim::BoardState state = sim::InitialState(profile);
    const sim::ApiRequestText request = sim::ParseApiRequestText(bytes);
    sim::BuildApiReply(profile, state, request, 1700000000, 3600);

    devlink::req_pkt packet;
    if (size >= devlink::kReqPktSize && devlink::req_pkt::unserialize(bytes.substr(0, devlink::kReqPktSize), packet)) {
        packet.DataText();
        sim::AnswerSvcPacket(packet, profile, state, 3600, false);
    }

    devlink::CommandRequest command;
    devlink::ParseCommandRequest(std::span<const uint8_t>(data, size), command);
    return 0;
}
