// A command-service reply packet as the probe's name request and the operations read it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "link/command_service_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    devlink::rsp_pkt reply;
    if (!devlink::rsp_pkt::unserialize(bytes, reply)) return 0;
    reply.StatusText();
    reply.DataText();
    reply.StatusStartsWith("200");
    reply.StatusStartsWith("SENDFILE");
    devlink::ParseDevName(reply);
    for (std::size_t offset : {48u, 148u, 180u, 212u, 1071u}) reply.TextAt(offset, 100);
    return 0;
}
