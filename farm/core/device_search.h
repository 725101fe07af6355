#pragma once
// The search box of the device list: a regular expression (ECMAScript) looked for anywhere
// in every cell, row by row and column by column, without regard to case.
#include <string>

#include "farm/core/device_table.h"

namespace farm {

enum class SearchOutcome { EmptyText, InvalidExpression, NotFound, Found };

struct SearchResult {
    SearchOutcome outcome = SearchOutcome::NotFound;
    int row = -1;       // the first row with a matching cell
    int column = -1;    // that cell's column
    std::string error;  // why the expression was refused
};

// Operators type device addresses and MACs, so a failed compile or an expression too costly
// to run is reported as a result, never thrown at the window.
SearchResult SearchDeviceTable(const DeviceTable& table, const std::string& text);

}  // namespace farm
