/*
 * Turns each floor key's default text into a float stored at the key's enum index.
 */
#include "farm/core/floor_keys.h"

#include "common/ini_profile.h"

namespace farm {

FloorValues DefaultFloorValues() {
    FloorValues values{};
    for (const auto& info : kFloorKeys) {
        values[static_cast<std::size_t>(info.key)] = static_cast<float>(common::LeadingReal(info.defaultText));
    }
    return values;
}

}  // namespace farm
