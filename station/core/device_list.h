#pragma once
// The station's device list, the device store of the window: rows of nine text cells keyed by
// the MAC, filled from search replies on the dispatcher thread and read, sorted and cleared
// from the window. One mutex guards it; a change callback tells the window's model.
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "station/core/datagram_listing.h"
#include "station/core/list_sort.h"

namespace station {

class StationDeviceList {
public:
    explicit StationDeviceList(common::Lang lang) : listing_(lang) {}

    // Called after every change, on the thread that made it, outside the lock.
    void SetOnChanged(std::function<void()> onChanged);

    ListUpdate Update(const devlink::DevRecord& record, std::size_t length);
    void Clear();
    // False for a column that does not sort.
    bool Sort(int column);
    void SetLanguage(common::Lang lang);

    std::size_t RowCount() const;
    std::vector<ListRow> Rows() const;
    std::optional<ListRow> Row(std::size_t index) const;

private:
    void Changed();

    mutable std::mutex mutex_;
    SearchListing listing_;  // guarded by mutex_
    ListSortState sort_;     // guarded by mutex_
    std::function<void()> onChanged_;
};

}  // namespace station
