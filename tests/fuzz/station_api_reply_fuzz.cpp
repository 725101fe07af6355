// What the station's operations read from a board's miner API: the pools and summary replies
// of "Get First Miner" and "Get Hashrate".
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "station/core/api_operations.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)station::FirstPoolReplyLines(text, "10.0.0.1");
    (void)station::HashrateReplyLines(text, "10.0.0.1");
    return 0;
}
