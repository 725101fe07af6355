/*
 * Parses a switch-port file into ports and keeps them in a mutex-guarded table beside one learned
 * MAC per port; Replace bumps a generation so that SetMac calls from a walk working on an older
 * Ports snapshot are refused.
 */
#include "farm/ops/switch_ports.h"

#include "common/text_codec.h"
#include "farm/ops/ops_text.h"

namespace farm_ops {
namespace {

constexpr std::string_view kBlanks = " \t";

// The text after the first ":" up to a following ":".
std::string_view AfterColon(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return {};
    std::string_view rest = line.substr(colon + 1);
    // For "Gi0/1: A-03 : x" this gives " A-03 "; without a colon it gives an empty view.
    return rest.substr(0, rest.find(':'));
}

}  // namespace

std::vector<SwitchPort> ParseSwitchPortFile(std::string_view text) {
    std::vector<SwitchPort> ports;
    std::string address;
    std::size_t pos = 0;
    // The <= lets a last line without a line end be read; a CR LF leaves an empty line between,
    // which is skipped.
    while (pos <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = common::Trim(text.substr(pos, end - pos), kBlanks);
        pos = end + 1;
        if (line.empty()) continue;
        if (line.find("switch") != std::string_view::npos) {
            address = std::string(common::Trim(AfterColon(line), kBlanks));
        } else if (line.find(':') != std::string_view::npos) {
            ports.push_back({address, std::string(common::Trim(line.substr(0, line.find(':')), kBlanks)),
                             std::string(common::Trim(AfterColon(line), kBlanks))});
        }
    }
    return ports;
}

void SwitchPortTable::Replace(std::vector<SwitchPort> ports) {
    std::lock_guard lock(mutex_);
    ++generation_;
    entries_.clear();
    // Entries stay index-aligned with ports_, which Learned and SetMac rely on; every MAC starts
    // empty.
    for (const SwitchPort& p : ports) entries_.push_back({p.position, {}});
    ports_ = std::move(ports);
}

std::vector<SwitchPort> SwitchPortTable::Ports(std::uint64_t* generation) const {
    std::lock_guard lock(mutex_);
    if (generation) *generation = generation_;
    return ports_;
}

std::vector<LearnedPort> SwitchPortTable::Learned() const {
    std::lock_guard lock(mutex_);
    std::vector<LearnedPort> learned;
    for (std::size_t i = 0; i < ports_.size(); ++i) learned.push_back({ports_[i], entries_[i].mac});
    return learned;
}

std::size_t SwitchPortTable::Size() const {
    std::lock_guard lock(mutex_);
    return ports_.size();
}

bool SwitchPortTable::SetMac(std::uint64_t generation, std::size_t index, std::string mac) {
    std::lock_guard lock(mutex_);
    if (generation != generation_ || index >= entries_.size()) return false;
    entries_[index].mac = std::move(mac);
    return true;
}

std::optional<std::string> SwitchPortTable::PositionOf(std::string_view mac) const {
    std::lock_guard lock(mutex_);
    return farm::PositionFromSwitchPorts(entries_, mac);
}

bool LoadSwitchPortFile(const std::string& path, SwitchPortTable& table) {
    std::string text;
    if (!common::ReadTextFile(path, text)) {
        // A failed read empties the table rather than keeping the old ports, so StartWalk then
        // refuses to run.
        table.Replace({});
        return false;
    }
    table.Replace(ParseSwitchPortFile(text));
    return true;
}

}  // namespace farm_ops
