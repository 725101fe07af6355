#include "farm/core/power_consumption.h"

#include <vector>

#include "common/bounded_parallel.h"

namespace farm {

std::optional<std::string> PowerConsumptionCell(const devlink::ApiReply& reply) {
    switch (reply.error) {
        case devlink::ApiError::ConnectFailed:
        case devlink::ApiError::SendFailed:
        case devlink::ApiError::NothingReceived:
            return std::nullopt;
        case devlink::ApiError::NotJson:
            return std::string();
        case devlink::ApiError::None:
        case devlink::ApiError::NoStatus:
            break;
    }
    // JSON with or without STATUS: only WARN matters.
    const Json::Value& doc = reply.json;
    if (!doc.isObject()) return std::string();
    const Json::Value* warn = doc.find("WARN", "WARN" + 4);
    if (!warn || !warn->isArray() || warn->empty()) return std::string();
    const Json::Value& last = (*warn)[warn->size() - 1];
    if (!last.isObject()) return std::string();
    const Json::Value* watts = last.find("powerconsumption", "powerconsumption" + 16);
    const bool integer = watts && (watts->type() == Json::intValue || watts->type() == Json::uintValue);
    if (!integer || !watts->isInt()) return std::string();
    return std::to_string(watts->asInt()) + " ";
}

void ReadPowerConsumption(DeviceTable& table, const PowerConsumptionOptions& options,
                          const devlink::LinkReport& report) {
    std::vector<std::string> ips;
    table.Read([&](const std::vector<DeviceRow>& rows) {
        ips.reserve(rows.size());
        for (const DeviceRow& row : rows) ips.push_back(row[kColIp]);
    });
    if (ips.empty()) return;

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
            cells[i] = PowerConsumptionCell(devlink::ExchangeApi(exchange, report));
        },
        options.stop);

    table.Edit([&](TableEditor& t) {
        for (std::size_t i = 0; i < cells.size() && static_cast<int>(i) < t.RowCount(); ++i) {
            if (!cells[i]) continue;
            DeviceRow& row = t.MutableRow(static_cast<int>(i));
            if (row[kColIp] == ips[i]) row[kColPowerConsumption] = std::move(*cells[i]);
        }
    });
}

}  // namespace farm
