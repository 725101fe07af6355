// A scan range as the operator types it, the config stores it or the command line gives it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "farm/core/scan_ranges.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const farm::RangeParse parsed = farm::ParseScanRange(text);
    farm::RangeProblemText(parsed.problem, text, common::Lang::En);
    farm::RangeProblemText(parsed.problem, text, common::Lang::Cn);
    return 0;
}
