#pragma once
// What the status collection takes from a miner's `devs` and `summary` replies, as pure
// functions of the parsed replies: the probe threads call them after each exchange, and the
// fuzz tier feeds them replies no miner would send.
#include <json/json.h>

#include <string>

#include "common/language.h"
#include "common/strings.h"
#include "farm/core/device_row.h"
#include "farm/core/status_query.h"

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
void ReadDevsReply(const Json::Value& reply, const Json::Value& elements, const std::string& filter, bool filterIsAll,
                   common::Lang lang, StatusReading& into);

// `summary`: the first element of the reply's SUMMARY array.
void ReadSummaryElement(const Json::Value& summary, StatusReading& into);

}  // namespace farm
