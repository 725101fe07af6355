#pragma once
#include <string>
#include <string_view>

namespace common {

// One CSV field: kept as it is unless it holds a comma, a quote or a line end; then quoted,
// so that text from a device can never add columns or rows.
std::string CsvField(std::string_view text);

}  // namespace common
