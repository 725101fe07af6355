/*
 * Turns a parsed `pools` reply into operation-log lines, one for each pool whose Priority is
 * numerically 0, in the reply's order. A reply that is not an object, or has no POOLS array, gives
 * nullopt; an array with no priority-0 pool gives an empty list.
 */
#include "farm/ops/first_pool_reply.h"

#include "farm/ops/ops_text.h"

namespace farm_ops {

std::optional<std::vector<std::string>> FirstPoolLines(const Json::Value& reply, const std::string& ip) {
    if (!reply.isObject()) return std::nullopt;
    const Json::Value& pools = reply["POOLS"];
    if (!pools.isArray()) return std::nullopt;
    std::vector<std::string> lines;
    for (const Json::Value& pool : pools) {
        if (!pool.isObject()) continue;
        const Json::Value& priority = pool["Priority"];
        // A Priority sent as text, such as "0", is not numeric and is skipped; 0.0 counts as 0.
        if (!priority.isNumeric() || priority.asDouble() != 0) continue;
        const Json::Value& user = pool["User"];
        const Json::Value& url = pool["URL"];
        if (user.isString() && url.isString()) {
            lines.push_back(Format("%s %s %s\r\n", ip.c_str(), url.asCString(), user.asCString()));
        } else {
            lines.push_back("Mining pools not found\r\n");
        }
    }
    return lines;
}

}  // namespace farm_ops
