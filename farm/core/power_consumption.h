#pragma once
// The power-consumption pass: every listed miner is asked for `pgawarnstatus` and column 24
// shows what it draws. On a big farm one exchange after another would cost a round trip per
// device, so the rows are asked by a bounded group of workers; each row gets the cell that
// asking it alone would give.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "farm/core/device_table.h"
#include "link/miner_api.h"

namespace farm {

struct PowerConsumptionOptions {
    uint16_t apiPort = 4029;
    std::chrono::milliseconds connectTimeout{100};
    int parallelism = 256;                    // exchanges in flight at once; 1 asks the rows in order
    const std::atomic<bool>* stop = nullptr;  // set: rows not yet asked keep their cells
};

// Column 24 for one reply: nothing when the row must keep its cell (no connection, the send
// failed or nothing came back); otherwise "%d " of `powerconsumption` of the last element of
// `WARN`, or empty when the reply does not carry one.
std::optional<std::string> PowerConsumptionCell(const devlink::ApiReply& reply);

// `ReadPowerConsumption`: column 24 of every row whose IP is still in its place when the
// answers are written.
void ReadPowerConsumption(DeviceTable& table, const PowerConsumptionOptions& options,
                          const devlink::LinkReport& report = {});

}  // namespace farm
