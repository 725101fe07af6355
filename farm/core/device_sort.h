#pragma once
// How the device list orders its rows when the operator clicks a column header. Each column
// has its own comparison; rows that compare equal keep their order, so a second key can be
// had by sorting twice.
#include <string>

#include "farm/core/device_table.h"

namespace farm {

// Negative, zero or positive as a sorts before, with or after b in ascending order.
//   column 0: row numbers; column 1: IPv4 addresses as numbers (anything else after every
//   address); columns 4 and 11: the shorter text first, then case-insensitive text (4) or the
//   numbers (11); column 12: hashrates whose difference is below 1 are equal; column 15: the
//   sums of the blank-separated frequencies; every other column: case-insensitive text.
int CompareColumnTexts(int column, const std::string& a, const std::string& b);

// Stable sort of the whole table by one column; the cell styles move with their rows.
void SortDeviceTable(DeviceTable& table, int column, bool ascending);

}  // namespace farm
