#pragma once
// The station's four pool rows: what the pool dialog shows and saves in POOLS, and the pools
// JSON a CMD_SetPools datagram carries to one board.
#include <array>
#include <cstddef>
#include <string>

#include "common/ini_profile.h"
#include "link/dev_package.h"
#include "link/pools_json.h"
#include "station/core/station_settings.h"

namespace station {

// Suffix modes of a row as the dialog offers them.
enum class PoolSuffix { Ip = 0, OwnWorker = 1, None = 2 };

// One row of the pool table: the stored row and whether the run sends it.
struct PoolTableRow {
    bool enabled = true;
    PoolRow row;
};
using PoolTable = std::array<PoolTableRow, 4>;

// The radio a stored TYPE checks: 0 "IP", 1 "原有矿工", anything else "无".
PoolSuffix ShownSuffix(int storedType);

// Every row enabled, as the dialog opens.
PoolTable PoolTableOf(const std::array<PoolRow, 4>& rows);

// URLn, WORKERn, PASSWORDn and TYPEn (decimal) for n = 1..4.
void SavePoolRows(common::IniProfile& ini, const std::array<PoolRow, 4>& rows);

// The most a CMD_SetPools datagram carries: the largest datagram, less the header and the
// JSON's terminator.
inline constexpr std::size_t kMaxStationPoolsJson = devlink::kMaxDatagram - devlink::kCommandHeaderSize - 1;

// One board's pools JSON: rows of suffix mode 0 get ".a x b x c x d" of the board's address
// after the worker; a disabled row is the empty pool object.
devlink::PoolsJson StationPoolsJson(const PoolTable& table, const std::string& address);

}  // namespace station
