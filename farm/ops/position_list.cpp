/*
 * Turns a list file's records into position entries and keeps them in a table guarded by one
 * mutex. LoadPositionList reads the file first and changes nothing if that fails. It then
 * optionally replaces the device list with the file's rows, and then replaces the entries.
 */
#include "farm/ops/position_list.h"

#include "common/text_codec.h"
#include "farm/ops/list_export.h"
#include "farm/ops/list_file.h"

namespace farm_ops {

std::vector<PositionEntry> PositionEntriesOf(std::string_view text) {
    std::vector<PositionEntry> entries;
    for (const std::vector<std::string>& fields : ListRecords(text)) {
        // A record needs an address in field 1. MAC and position are optional and stay empty when
        // their fields are absent.
        if (fields.size() < 2) continue;
        PositionEntry e;
        e.ip = fields[1];
        if (fields.size() > 5) e.mac = fields[5];
        if (fields.size() > 6) e.position = fields[6];
        entries.push_back(std::move(e));
    }
    return entries;
}

void PositionTable::Replace(std::vector<PositionEntry> entries) {
    std::lock_guard lock(mutex_);
    entries_ = std::move(entries);
}

std::vector<PositionEntry> PositionTable::Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::size_t PositionTable::Size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

bool PositionTable::SetState(std::size_t index, PositionState state) {
    std::lock_guard lock(mutex_);
    // An index past the end changes nothing and returns false.
    if (index >= entries_.size()) return false;
    entries_[index].state = state;
    return true;
}

bool LoadPositionList(const std::string& path, PositionTable& table, farm::DeviceTable* fill) {
    std::string text, error;
    // The read is checked before either table is touched, so a failed load leaves both as they
    // were.
    if (!ReadListFile(path, text, error)) return false;
    if (fill) ReplaceTableRows(*fill, text);
    table.Replace(PositionEntriesOf(text));
    return true;
}

}  // namespace farm_ops
