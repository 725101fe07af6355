// The exporter's --listen argument: whatever text comes, a parse either refuses it or gives a
// numeric host and a port in range whose text form parses back to the same address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/listen_address.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = common::ParseListenAddress(text);
    if (!parsed) return 0;
    if (parsed->port < 0 || parsed->port > 65535 || parsed->host.empty()) std::abort();
    const auto again = common::ParseListenAddress(common::ListenAddressText(*parsed));
    if (!again || !(*again == *parsed)) std::abort();
    return 0;
}
