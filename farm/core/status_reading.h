#pragma once
// What the status collection takes from a miner's `devs` and `summary` replies, as pure
// functions of the reply texts read in place: the probe threads call them after each
// exchange, and the fuzz tier feeds them replies no miner would send.

#include <string>

#include "common/language.h"
#include "common/strings.h"
#include "farm/core/device_row.h"
#include "farm/core/status_query.h"
#include "link/json_view.h"

namespace farm {

using common::Format;

// One attempt's readings: the texts of the row, its status bits and what the rows after it
// need to know.
struct StatusReading {
    DeviceStatus record;
    StatusWord status = 0;
    int chainCount = 0;
    bool macReplaced = false;  // a reply supplied the MAC
};

// `devs`: `elements` is the reply's non-empty DEVS array. A row is included when the model
// contains the filter text or the filter is "ALL".
void ReadDevsReply(const devlink::JsonView& reply, const devlink::JsonView& elements, const std::string& filter,
                   bool filterIsAll, common::Lang lang, StatusReading& into);

// `summary`: the first element of the reply's SUMMARY array.
void ReadSummaryElement(const devlink::JsonView& summary, StatusReading& into);

}  // namespace farm
