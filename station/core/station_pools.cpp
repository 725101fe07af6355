/*
 * Maps the four stored pool rows to what the pool dialog shows, writes them back to the POOLS
 * section, and builds the pools JSON that one board receives. A row's worker gets the board's
 * address suffix only for TYPE 0, and BuildPoolsJson then holds the result to
 * kMaxStationPoolsJson.
 */
#include "station/core/station_pools.h"

#include "common/ipv4.h"

namespace station {

PoolSuffix ShownSuffix(int storedType) {
    switch (storedType) {
        case 0:
            return PoolSuffix::Ip;
        case 1:
            return PoolSuffix::OwnWorker;
        default:
            // Any other stored value, negatives included, shows as no suffix.
            return PoolSuffix::None;
    }
}

PoolTable PoolTableOf(const std::array<PoolRow, 4>& rows) {
    PoolTable table;
    for (std::size_t i = 0; i < rows.size(); ++i) table[i] = {true, rows[i]};
    return table;
}

void SavePoolRows(common::IniProfile& ini, const std::array<PoolRow, 4>& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Keys are numbered from 1, so row 0 writes URL1, WORKER1, PASSWORD1 and TYPE1.
        const std::string n = std::to_string(i + 1);
        ini.WriteString(kSectionPools, "URL" + n, rows[i].url);
        ini.WriteString(kSectionPools, "WORKER" + n, rows[i].worker);
        ini.WriteString(kSectionPools, "PASSWORD" + n, rows[i].password);
        ini.WriteInt(kSectionPools, "TYPE" + n, rows[i].type);
    }
}

devlink::PoolsJson StationPoolsJson(const PoolTable& table, const std::string& address) {
    // An address that does not parse gives the all-ones suffix, as the address functions of
    // the original platform answer such a text.
    const uint32_t host = common::ParseIpv4(address).value_or(0xFFFFFFFFu);
    devlink::PoolEntries entries;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const PoolRow& r = table[i].row;
        std::string user = r.worker;
        if (r.type == 0) user += devlink::AddressWorkerSuffix(host);
        // A disabled row keeps its texts here, and its enabled flag goes with them into
        // BuildPoolsJson.
        entries[i] = {table[i].enabled, r.url, user, r.password};
    }
    return devlink::BuildPoolsJson(entries, kMaxStationPoolsJson);
}

}  // namespace station
