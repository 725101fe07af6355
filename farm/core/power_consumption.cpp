/*
 * Fills column 24 of the device table with the power draw each miner reports. ReadPowerConsumption
 * copies the row IPs under a table read, then runs the exchanges through ForEachBounded with the
 * configured parallelism and stop flag, holding one optional cell per row. It writes the cells
 * back under a table edit afterwards. The table is not held during the network exchanges, so a
 * cell lands only where the row at the same index still carries the same IP.
 */
#include "farm/core/power_consumption.h"

#include <limits>
#include <optional>
#include <vector>

#include "common/bounded_parallel.h"

namespace farm {

std::optional<std::string> PowerConsumptionCell(const devlink::ApiReply& reply) {
    switch (reply.error) {
        case devlink::ApiError::ConnectFailed:
        case devlink::ApiError::SendFailed:
        case devlink::ApiError::NothingReceived:
            // No usable exchange: the row keeps its current cell.
            return std::nullopt;
        case devlink::ApiError::NotJson:
            // A reply that is not JSON clears the cell.
            return std::string();
        case devlink::ApiError::None:
        case devlink::ApiError::NoStatus:
            break;
    }
    // JSON with or without STATUS: only WARN matters. Read in place, whichever form the
    // exchange gave the reply.
    const devlink::JsonView doc = devlink::JsonView::Root(reply.text);
    const std::optional<devlink::JsonView> warn = doc.Member("WARN");
    if (!warn || !warn->isArray()) return std::string();
    std::optional<devlink::JsonView> last;
    devlink::JsonElements elements(*warn);
    // Only the last element of WARN is kept.
    for (devlink::JsonView element; elements.Next(element);) last = element;
    if (!last || !last->isObject()) return std::string();
    const std::optional<devlink::JsonView> watts = last->Member("powerconsumption");
    if (!watts || watts->kind() != devlink::JsonView::Kind::Int) return std::string();
    const long long value = watts->AsInt();
    // Example: a last WARN element {"powerconsumption": 3250} gives "3250 "; a value outside the
    // int range gives an empty cell.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return std::string();
    return std::to_string(value) + " ";
}

void ReadPowerConsumption(DeviceTable& table, const PowerConsumptionOptions& options,
                          const devlink::LinkReport& report) {
    std::vector<std::string> ips;
    table.Read([&](const std::vector<DeviceRow>& rows) {
        ips.reserve(rows.size());
        for (const DeviceRow& row : rows) ips.push_back(row[kColIp]);
    });
    if (ips.empty()) return;

    // Slots start empty, so rows left unasked once stop is set are skipped when the cells are
    // written.
    std::vector<std::optional<std::string>> cells(ips.size());
    common::ForEachBounded(
        ips.size(), options.parallelism,
        [&](std::size_t i) {
            devlink::ApiExchange exchange;
            exchange.ip = ips[i];
            exchange.port = options.apiPort;
            exchange.connectTimeout = options.connectTimeout;
            exchange.request = devlink::ApiRequest("pgawarnstatus");
            exchange.style = devlink::ReadStyle::Single4K;
            exchange.receiveTimeout = devlink::kDefaultReceiveTimeout;
            exchange.sendTimeout = devlink::kSendTimeout;
            exchange.form = devlink::ReplyForm::Checked;
            cells[i] = PowerConsumptionCell(devlink::ExchangeApi(exchange, report));
        },
        options.stop);

    table.Edit([&](TableEditor& t) {
        // Bounded by RowCount because the table may have shrunk while the exchanges ran.
        for (std::size_t i = 0; i < cells.size() && static_cast<int>(i) < t.RowCount(); ++i) {
            if (!cells[i]) continue;
            DeviceRow& row = t.MutableRow(static_cast<int>(i));
            // An IP that has moved to another index leaves that row untouched.
            if (row[kColIp] == ips[i]) row[kColPowerConsumption] = std::move(*cells[i]);
        }
    });
}

}  // namespace farm
