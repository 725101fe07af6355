// Display width of arbitrary bytes, as device cells may hold anything: no read past the end,
// and never wider than two columns a byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/display_width.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (common::DisplayWidth(text) > 2 * size) std::abort();
    return 0;
}
