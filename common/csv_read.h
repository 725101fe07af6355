#pragma once
// Reading CSV text as RFC 4180 writes it: fields separated by commas, records by CR LF or LF,
// a field in double quotes may hold commas, line ends and doubled quotes.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace common {

using CsvRecord = std::vector<std::string>;

struct CsvLimits {
    std::size_t maxFieldBytes = 64 * 1024;
    std::size_t maxFields = 256;  // per record
    std::size_t maxRecords = 1000000;
};

struct CsvReadError {
    std::size_t line = 0;  // 1-based line where the record that failed starts
    std::string text;
};

// Splits `text` into records. A quote inside an unquoted field is kept as text; a quoted field
// must end before the text does. False with the error when a bound is passed or a quoted
// field is left open.
bool ReadCsvRecords(std::string_view text, std::vector<CsvRecord>& records, CsvReadError& error,
                    const CsvLimits& limits = {});

}  // namespace common
