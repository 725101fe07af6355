// The package file server's request parser: whatever a peer sends in one receive.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "link/file_server_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The server receives at most this much at once.
    if (size > devlink::kFileRequestMax) size = devlink::kFileRequestMax;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    devlink::FileRequest request;
    if (!devlink::ParseFileRequest(text, request)) return 0;
    if (request.name.size() > devlink::kFileRequestNameMax) __builtin_trap();
    if (request.command != devlink::kFileCommandData && request.command != devlink::kFileCommandDirectory)
        __builtin_trap();
    // What a board would send for the same request parses back to it.
    devlink::FileRequest back;
    if (!devlink::ParseFileRequest(devlink::FileRequestText(request), back)) __builtin_trap();
    if (back.identifier != request.identifier || back.command != request.command || back.offset != request.offset) {
        __builtin_trap();
    }
    return 0;
}
