#pragma once
// The switch-port file and the table made from it: which position (rack, shelf, slot) sits on
// which port of which switch, and the MAC the switch walk learned on that port.
//
//   switch:192.168.1.250
//   1:R01-S1-01
//   2:R01-S1-02
//
// The walk thread writes the MACs while probe threads look positions up, so each MAC is
// replaced as a whole under the table's lock; a reload starts a new generation, and a walk
// still writing for the old one changes nothing.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "farm/core/status_query.h"

namespace farm_ops {

struct SwitchPort {
    std::string switchAddress;  // empty for port lines before the first switch line
    std::string port;           // compared exactly: "07" is not "7"
    std::string position;
    bool operator==(const SwitchPort&) const = default;
};

// One entry per port line, in file order. Blanks around a line, a port and a position are
// dropped; a line naming "switch" starts a switch, any other line with ":" is a port line.
std::vector<SwitchPort> ParseSwitchPortFile(std::string_view text);

struct LearnedPort {
    SwitchPort port;
    std::string mac;  // "AABBCC001122"; empty until the walk found the port
};

class SwitchPortTable {
public:
    // Replaces the table; every MAC starts empty.
    void Replace(std::vector<SwitchPort> ports);
    // The ports with the generation they belong to.
    std::vector<SwitchPort> Ports(std::uint64_t* generation = nullptr) const;
    std::vector<LearnedPort> Learned() const;
    std::size_t Size() const;
    // False (and nothing changed) when the table has been replaced since `generation`.
    bool SetMac(std::uint64_t generation, std::size_t index, std::string mac);
    // The position for column 6 of an unnamed device with this MAC (case ignored).
    std::optional<std::string> PositionOf(std::string_view mac) const;

private:
    mutable std::mutex mutex_;
    std::uint64_t generation_ = 0;
    std::vector<SwitchPort> ports_;
    std::vector<farm::SwitchPortEntry> entries_;  // position and learned MAC of ports_[i]
};

// Loads the file into the table; a missing or unreadable file leaves the table empty.
bool LoadSwitchPortFile(const std::string& path, SwitchPortTable& table);

}  // namespace farm_ops
