// What the inspection reads from outside: the miner's summary reply, the all-devices list and
// a range row's text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "farm/ops/inspection.h"
#include "farm/ops/position_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)farm_ops::ReadSummary(text, 80);
    const std::vector<farm_ops::PositionEntry> table = farm_ops::PositionEntriesOf(text);
    (void)farm_ops::ComposeReportMail(table, 81.5, std::string(text.substr(0, 64)));
    (void)farm_ops::InspectionAddresses(std::string(text.substr(0, 64)));
    return 0;
}
