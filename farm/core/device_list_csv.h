#pragma once
// The device list as `scan --csv` exports it, read back for the classification pass.
#include <string>
#include <string_view>
#include <vector>

#include "farm/core/device_row.h"

namespace farm {

// Bound on an export read back: a farm's list is a few megabytes at most.
inline constexpr std::size_t kMaxDeviceListBytes = 64u * 1024 * 1024;

// `text` is the file's text (UTF-8, any line ends): a title line, then per device the 25
// column texts as CSV fields (RFC 4180 quoting; a serial number and an empty field may
// follow and are ignored). Records of two characters or fewer are blank lines of a
// hand-edited file and are skipped. A cell that the export protected against spreadsheet
// formulas ("'=...") is read without its quote. `where` starts each error text ("FILE").
bool ParseDeviceListCsv(std::string_view text, const std::string& where, std::vector<DeviceRow>& rows,
                        std::string& error);

}  // namespace farm
