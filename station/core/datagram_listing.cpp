/*
 * Keeps the search listing. Update finds a board's row through the MAC map or appends a new one,
 * then rewrites its cells from the record. Reindex rebuilds the map after rows are re-ordered, and
 * ShownHostName prepares the host-name cell.
 */
#include "station/core/datagram_listing.h"

#include <cstdio>

#include "common/strings.h"
#include "common/text_codec.h"
#include "common/time_span.h"

namespace station {

const std::array<common::BiText, kListColumns>& DeviceListTitles() {
    static const std::array<common::BiText, kListColumns> titles = {{
        {"序号", "Index"},
        {"IP地址", "IP Addr"},
        {"子网掩码", "SubMask"},
        {"默认网关", "DefaultGW"},
        {"MAC地址", "MAC Addr"},
        {"设备运行时间", "Run Time"},
        {"温度", "Temperature"},
        {"版本", "Version"},
        {"主机名称", "Host Name"},
    }};
    return titles;
}

std::string ShownHostName(const std::string& hostName) {
    if (hostName.size() >= 2 && static_cast<unsigned char>(hostName[0]) == 0xEF &&
        static_cast<unsigned char>(hostName[1]) == 0xBB) {
        return hostName.size() > 3 ? hostName.substr(3) : std::string();
    }
    // Boards set up on Chinese Windows PCs carry their names in the system's code page.
    return common::IsValidUtf8(hostName) ? hostName : common::GbkToUtf8(hostName);
}

void SearchListing::Reindex() {
    rowOfMac_.clear();
    // For a MAC listed twice, emplace keeps the first row's index.
    for (std::size_t i = 0; i < rows_.size(); ++i) rowOfMac_.emplace(rows_[i][4], i);
}

std::optional<std::size_t> SearchListing::RowOf(const std::string& mac) const {
    // Exact, case-sensitive lookup.
    auto it = rowOfMac_.find(mac);
    if (it == rowOfMac_.end()) return std::nullopt;
    return it->second;
}

ListUpdate SearchListing::Update(const devlink::DevRecord& record, std::size_t length) {
    ListUpdate update;
    if (std::optional<std::size_t> at = RowOf(record.mac)) {
        update.row = *at;
    } else {
        rows_.emplace_back();
        update.row = rows_.size() - 1;
        update.added = true;
        // The index cell is the 1-based position at the time of adding, and it travels with the
        // row when rows are re-ordered.
        rows_.back()[0] = std::to_string(rows_.size());
        rowOfMac_.emplace(record.mac, update.row);
    }
    ListRow& row = rows_[update.row];
    row[1] = record.ip;
    row[2] = record.mask;
    row[3] = record.gateway;
    row[4] = record.mac;
    // Run time and temperature are written only from a full-length record with a nonzero run time.
    // Otherwise an existing row keeps its old cells and a new row leaves them empty.
    bool timed = length >= devlink::kRecordSize && record.runSeconds > 0;
    if (timed) {
        row[5] = lang_ == common::Lang::En ? common::TimeSpanText(record.runSeconds)
                                           : common::TimeSpanTextCn(record.runSeconds);
        row[6] = std::to_string(record.temperature);
    }
    row[7] = record.versionText;
    row[8] = ShownHostName(record.hostName);
    if (update.added && timed) {
        const uint32_t v = record.serverVersion;
        // The version is split into decimal groups, so 10203 prints as 1.2.3.
        update.versionLine = common::Format("%s Device %s server version %u.%u.%u\r\n", row[0].c_str(),
                                            record.ip.c_str(), v / 10000, v % 10000 / 100, v % 100);
    }
    return update;
}

}  // namespace station
