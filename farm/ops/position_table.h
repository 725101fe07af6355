#pragma once
// The farm's known devices with their positions, as the inspection marks them: loaded from the
// all-devices list, every entry offline until it answers in a run.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace farm_ops {

enum PositionState : int {
    kPositionNormal = 0,
    kPositionOffline = 1,
    kPositionMinerDown = 4,
};

struct PositionEntry {
    std::string ip;        // file column 1; the address that answered once matched
    std::string mac;       // file column 5
    std::string position;  // file column 6, compared with the device's name
    int state = kPositionOffline;
};

using PositionTable = std::vector<PositionEntry>;

inline constexpr std::size_t kMaxPositionEntries = 5000;

// The list's text (title line first, then one device per line, fields split at ","). Lines of
// two characters or fewer are skipped; lines beyond the 5000th are left out.
PositionTable ParsePositionList(std::string_view text);
// A missing or unreadable file gives an empty table.
PositionTable LoadPositionList(const std::string& path);

}  // namespace farm_ops
