// A miner API reply as the status collection, the power pass and the operations read it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "farm/core/power_consumption.h"
#include "farm/core/status_reading.h"
#include "farm/ops/first_pool_reply.h"
#include "link/miner_api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // As the exchange does: the reply ends at its first NUL.
    bytes = bytes.substr(0, bytes.find('\0'));

    devlink::ApiReply reply;
    reply.text = std::string(bytes);
    reply.error = devlink::ParseApiReply(reply.text, reply.json);

    farm::PowerConsumptionCell(reply);
    if (reply.error != devlink::ApiError::None) return 0;

    farm::StatusReading reading;
    const devlink::JsonView root = devlink::JsonView::Root(reply.text);
    if (const auto devs = devlink::PayloadElements(root, "DEVS")) {
        farm::ReadDevsReply(root, *devs, "ALL", true, common::Lang::En, reading);
        farm::ReadDevsReply(root, *devs, "QV", false, common::Lang::Cn, reading);
    }
    if (const auto summary = devlink::PayloadElements(root, "SUMMARY")) {
        farm::ReadSummaryElement(*summary->First(), reading);
    }
    farm_ops::FirstPoolLines(reply.json, "10.0.0.1");
    return 0;
}
