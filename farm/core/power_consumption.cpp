#include "farm/core/power_consumption.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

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
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next.fetch_add(1); i < ips.size(); i = next.fetch_add(1)) {
            devlink::ApiExchange exchange;
            exchange.ip = ips[i];
            exchange.port = options.apiPort;
            exchange.connectTimeout = options.connectTimeout;
            exchange.request = devlink::ApiRequest("pgawarnstatus");
            exchange.style = devlink::ReadStyle::Single4K;
            exchange.receiveTimeoutMs = devlink::kDefaultReceiveTimeoutMs;
            exchange.sendTimeoutMs = devlink::kSendTimeoutMs;
            cells[i] = PowerConsumptionCell(devlink::ExchangeApi(exchange, report));
        }
    };
    const std::size_t width = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(options.parallelism, 1)), 1,
                                                      ips.size());
    {
        std::vector<std::jthread> workers;
        workers.reserve(width - 1);
        try {
            for (std::size_t w = 1; w < width; ++w) workers.emplace_back(work);
        } catch (const std::system_error&) {
            // Fewer workers only make the pass slower.
        }
        work();
    }

    table.Edit([&](TableEditor& t) {
        for (std::size_t i = 0; i < cells.size() && static_cast<int>(i) < t.RowCount(); ++i) {
            if (!cells[i]) continue;
            DeviceRow& row = t.MutableRow(static_cast<int>(i));
            if (row[kColIp] == ips[i]) row[kColPowerConsumption] = std::move(*cells[i]);
        }
    });
}

}  // namespace farm
