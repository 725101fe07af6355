#pragma once
// What "Get First Worker" takes from a miner's `pools` reply, as a pure function of the parsed
// reply (the operation step and the fuzz tier call it).
#include <json/json.h>

#include <optional>
#include <string>
#include <vector>

namespace farm_ops {

// One operation-log line per pool of priority 0: "IP URL USER\r\n", or "Mining pools not
// found\r\n" when that pool lacks its URL or user. Nothing when POOLS is no array.
std::optional<std::vector<std::string>> FirstPoolLines(const Json::Value& reply, const std::string& ip);

}  // namespace farm_ops
