#pragma once
// What the sweeping subcommands (scan, serve) share: the RANGE words of their command line.
#include <string>
#include <vector>

#include "common/language.h"
#include "farm/core/config_store.h"

namespace rigvane_cli {

// Each text as a checked range with the remark `configured` gives the same range text (none
// when it is not there). False, with the reason printed after `name`, on the first text that is
// no range or covers no address.
bool ScanRangeArgs(const char* name, const std::vector<std::string>& texts, common::Lang lang,
                   const std::vector<farm::ScanRange>& configured, std::vector<farm::ScanRange>& out);

}  // namespace rigvane_cli
