// Version texts as boards report them (the version column) and as package names carry them:
// reading never fails on length, and the order is a total one.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/version_number.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Two versions from one input: split at the first NUL.
    const std::size_t nul = text.find('\0');
    const std::string_view first = text.substr(0, nul);
    const std::string_view second = nul == std::string_view::npos ? std::string_view() : text.substr(nul + 1);
    const auto a = common::ReadVersion(first);
    const auto b = common::ReadVersion(second);
    if (a) {
        if (common::CompareVersions(*a, *a) != 0) __builtin_trap();
        for (const std::string& part : a->parts) {
            if (!part.empty() && part[0] == '0') __builtin_trap();
        }
    }
    if (a && b && common::CompareVersions(*a, *b) != -common::CompareVersions(*b, *a)) __builtin_trap();
    return 0;
}
