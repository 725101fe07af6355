#pragma once
#include <string>
#include <string_view>

namespace common {

// One CSV field: NUL bytes dropped (no written file carries one), then kept as it is unless it
// holds a comma, a quote or a line end; then quoted, so that text from a device can never add
// columns or rows.
std::string CsvField(std::string_view text);

// True when a spreadsheet would evaluate the text as a formula: after any blanks, TABs, line
// ends and "'" marks it begins with '=', '+', '-' or '@' (or their full-width forms), and it is
// no plain number ("-3.00" stays a number). Texts that merely start with "'" and then such a
// character count too, so that taking one "'" off on reading gives back exactly what was written.
bool NeedsFormulaGuard(std::string_view text);

// A field of device text for a spreadsheet or a list file: NUL bytes dropped, line breaks inside
// made blanks (a cell never spans lines), a leading "'" when NeedsFormulaGuard, then quoted as
// CsvField.
std::string CsvTextField(std::string_view text);

// A cell read back: the "'" that CsvTextField put before a formula is dropped.
std::string CsvCellText(std::string_view cell);

}  // namespace common
