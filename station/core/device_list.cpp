/*
 * Wraps the search listing with one mutex and change tracking. Writers update, clear or sort under
 * the lock, note what changed, then call the change callback outside it. The window's model
 * answers with TakeChanges. That hands over every row after a clear or sort, or else only the
 * dirty rows, and resets the tracking.
 */
#include "station/core/device_list.h"

#include <algorithm>
#include <cctype>

namespace station {

void StationDeviceList::SetOnChanged(std::function<void()> onChanged) {
    std::lock_guard lock(mutex_);
    onChanged_ = std::move(onChanged);
}

void StationDeviceList::Changed() {
    // The callback is copied under the lock and run after it is released. It may therefore call
    // back into the list, such as TakeChanges, without locking the mutex twice.
    std::function<void()> f;
    {
        std::lock_guard lock(mutex_);
        f = onChanged_;
    }
    if (f) f();
}

void StationDeviceList::MarkDirty(std::size_t row) {
    // While a reset is pending every row goes out anyway, so single rows are not tracked. isDirty_
    // keeps a row from being queued twice.
    if (reset_) return;
    if (isDirty_.size() <= row) isDirty_.resize(row + 1, 0);
    if (isDirty_[row]) return;
    isDirty_[row] = 1;
    dirty_.push_back(row);
}

ListUpdate StationDeviceList::Update(const devlink::DevRecord& record, std::size_t length) {
    ListUpdate update;
    {
        std::lock_guard lock(mutex_);
        update = listing_.Update(record, length);
        MarkDirty(update.row);
    }
    Changed();
    return update;
}

void StationDeviceList::Clear() {
    {
        std::lock_guard lock(mutex_);
        listing_.Clear();
        reset_ = true;
        dirty_.clear();
        isDirty_.clear();
    }
    Changed();
}

bool StationDeviceList::Sort(int column) {
    {
        std::lock_guard lock(mutex_);
        // A column that does not sort leaves the rows and tracking untouched and calls no
        // callback.
        if (!sort_.Sort(listing_.rows(), column)) return false;
        // Moving rows invalidates the MAC-to-row map, so it is rebuilt, and the next take is a
        // full reset.
        listing_.Reindex();
        reset_ = true;
        dirty_.clear();
        isDirty_.clear();
    }
    Changed();
    return true;
}

void StationDeviceList::SetLanguage(common::Lang lang) {
    std::lock_guard lock(mutex_);
    listing_.SetLanguage(lang);
}

std::size_t StationDeviceList::RowCount() const {
    std::lock_guard lock(mutex_);
    return listing_.rows().size();
}

std::vector<ListRow> StationDeviceList::Rows() const {
    std::lock_guard lock(mutex_);
    return listing_.rows();
}

std::optional<ListRow> StationDeviceList::Row(std::size_t index) const {
    std::lock_guard lock(mutex_);
    if (index >= listing_.rows().size()) return std::nullopt;
    return listing_.rows()[index];
}

std::optional<std::string> StationDeviceList::AddressOf(const std::string& mac) const {
    std::lock_guard lock(mutex_);
    std::optional<std::size_t> row = listing_.RowOf(mac);
    // An exact match comes from the map. Otherwise a linear scan returns the first row whose MAC
    // matches ignoring case.
    if (!row) {
        // Scanned or typed MACs may differ in case from what the board sent.
        for (const ListRow& r : listing_.rows()) {
            if (r[kColMac].size() == mac.size() &&
                std::equal(mac.begin(), mac.end(), r[kColMac].begin(), [](char a, char b) {
                    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
                })) {
                return r[kColIp];
            }
        }
        return std::nullopt;
    }
    return listing_.rows()[*row][kColIp];
}

std::optional<std::string> StationDeviceList::MacAt(const std::string& address) const {
    std::lock_guard lock(mutex_);
    for (const ListRow& r : listing_.rows()) {
        // The first row with that address wins.
        if (r[kColIp] == address) return r[kColMac];
    }
    return std::nullopt;
}

ListChanges StationDeviceList::TakeChanges() {
    ListChanges out;
    std::lock_guard lock(mutex_);
    if (reset_) {
        out.reset = true;
        out.all = listing_.rows();
    } else {
        std::sort(dirty_.begin(), dirty_.end());
        out.rows.reserve(dirty_.size());
        for (std::size_t row : dirty_) {
            // Queued indexes past the current end are skipped.
            if (row < listing_.rows().size()) out.rows.emplace_back(row, listing_.rows()[row]);
        }
    }
    reset_ = false;
    dirty_.clear();
    isDirty_.clear();
    return out;
}

}  // namespace station
