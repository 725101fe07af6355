// The position list (whole_positions.csv): entries from any file text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/text_codec.h"
#include "farm/ops/position_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = common::DecodeFileText(std::string_view(reinterpret_cast<const char*>(data), size));
    farm_ops::PositionTable table;
    // Parsed entries replace whatever the table held.
    table.Replace(farm_ops::PositionEntriesOf(text));
    (void)table.SetState(table.Size() / 2, farm_ops::PositionState::MinerDown);
    return 0;
}
