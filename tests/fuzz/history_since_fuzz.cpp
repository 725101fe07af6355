// rigvane-cli history --since: any text gives a time within the allowed span back from now,
// a time of the years 1970..9999, or a refusal; never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "farm/history/history_time.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    constexpr std::int64_t kNow = 1'800'000'000;
    const auto since = farm_history::ParseSince(text, kNow);
    if (since && !text.empty() && (text.back() == 'm' || text.back() == 'h' || text.back() == 'd')) {
        if (*since >= kNow || *since < kNow - 3650LL * 86400) __builtin_trap();
    }
    if (since && *since < -14 * 3600) __builtin_trap();  // nothing before 1970-01-01 in any zone
    return 0;
}
