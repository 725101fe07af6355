#pragma once
// The station's device list, the device store of the window: rows of nine text cells keyed by
// the MAC, filled from search replies on the dispatcher thread and read, sorted and cleared
// from the window. One mutex guards it; a change callback tells the window's model, which
// takes only what changed since it last looked (a farm answers a search by the thousand).
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "station/core/datagram_listing.h"
#include "station/core/list_sort.h"

namespace station {

// What changed since the last TakeChanges.
struct ListChanges {
    // Cleared or re-ordered: `all` holds every row and `rows` is empty.
    bool reset = false;
    std::vector<ListRow> all;
    // Rows updated or added, by index, in index order.
    std::vector<std::pair<std::size_t, ListRow>> rows;
};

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
    // The address listed for a MAC; the MAC of the row listing an address.
    std::optional<std::string> AddressOf(const std::string& mac) const;
    std::optional<std::string> MacAt(const std::string& address) const;

    ListChanges TakeChanges();

private:
    void Changed();
    void MarkDirty(std::size_t row);  // mutex_ held

    mutable std::mutex mutex_;
    SearchListing listing_;           // guarded by mutex_
    ListSortState sort_;              // guarded by mutex_
    bool reset_ = false;              // guarded by mutex_
    std::vector<std::size_t> dirty_;  // guarded by mutex_
    std::vector<char> isDirty_;       // guarded by mutex_, one per row
    std::function<void()> onChanged_;
};

}  // namespace station
