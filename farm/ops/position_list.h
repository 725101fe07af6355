#pragma once
// The position list: every device the farm should have, with its switch position, read from a
// file in the device-list export's layout ("whole_positions.csv"). The inspection uses it to
// name the devices that are missing.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "farm/core/device_table.h"

namespace farm_ops {

// The marks the inspection keeps in a position entry's state.
enum class PositionState : int {
    Normal = 0,
    Offline = 1,  // as loaded: not yet seen by an inspection
    MinerDown = 4,
};

struct PositionEntry {
    std::string ip;        // field 1
    std::string mac;       // field 5, as the file holds it
    std::string position;  // field 6
    PositionState state = PositionState::Offline;
    bool operator==(const PositionEntry&) const = default;
};

// The entries of a list file's text: one per data line with at least two fields.
std::vector<PositionEntry> PositionEntriesOf(std::string_view text);

// Any thread may read it while the window replaces it.
class PositionTable {
public:
    void Replace(std::vector<PositionEntry> entries);
    std::vector<PositionEntry> Entries() const;
    std::size_t Size() const;
    bool SetState(std::size_t index, PositionState state);

private:
    mutable std::mutex mutex_;
    std::vector<PositionEntry> entries_;
};

// Fills the table from the file. With `fill`, the device list is replaced by the file's rows
// as well (the caller classifies them). False, with both left as they were, when the file
// cannot be read.
bool LoadPositionList(const std::string& path, PositionTable& table, farm::DeviceTable* fill = nullptr);

}  // namespace farm_ops
