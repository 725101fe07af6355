#pragma once
#include <string>
#include <string_view>

namespace common {

// One CSV field: kept as it is unless it holds a comma, a quote or a line end; then quoted,
// so that text from a device can never add columns or rows.
std::string CsvField(std::string_view text);

// A field of device text for a spreadsheet: text that begins with '=', '+', '-' or '@' and is
// no plain number gets a leading "'" so that the spreadsheet shows it instead of evaluating
// it; NUL bytes are dropped; then quoted as CsvField.
std::string CsvTextField(std::string_view text);

// A cell read back: the "'" that CsvTextField put before a formula character is dropped.
std::string CsvCellText(std::string_view cell);

}  // namespace common
