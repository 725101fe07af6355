#include "station/core/device_list.h"

namespace station {

void StationDeviceList::SetOnChanged(std::function<void()> onChanged) {
    std::lock_guard lock(mutex_);
    onChanged_ = std::move(onChanged);
}

void StationDeviceList::Changed() {
    std::function<void()> f;
    {
        std::lock_guard lock(mutex_);
        f = onChanged_;
    }
    if (f) f();
}

ListUpdate StationDeviceList::Update(const devlink::DevRecord& record, std::size_t length) {
    ListUpdate update;
    {
        std::lock_guard lock(mutex_);
        update = listing_.Update(record, length);
    }
    Changed();
    return update;
}

void StationDeviceList::Clear() {
    {
        std::lock_guard lock(mutex_);
        listing_.Clear();
    }
    Changed();
}

bool StationDeviceList::Sort(int column) {
    {
        std::lock_guard lock(mutex_);
        if (!sort_.Sort(listing_.rows(), column)) return false;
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

}  // namespace station
