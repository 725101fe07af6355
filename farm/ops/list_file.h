#pragma once
// The device-list CSV file written by the list and aging-result exports and read back by the
// import and the position list: a title line, then one device per line, every field followed
// by "," and the serial number last. Spreadsheets on the operators' PCs open it in GBK with
// CR LF line ends.
//
// The format never quotes, which lets a device-supplied text with a comma shift every later
// column and lets a text such as "=HYPERLINK(...)" run as a formula. So a field holding a
// comma or a double quote is quoted as RFC 4180 does it (a line break inside a cell becomes a
// blank: a record is one line), and a device-supplied cell that a spreadsheet would evaluate
// gets the leading "'" the format already gives the MAC and QR columns, by the same guard as
// `scan --csv`. A file without such cells is byte for byte the plain format.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "farm/core/device_row.h"

namespace farm_ops {

using ListCells = std::array<std::string, farm::kDeviceColumnCount>;

// Bounds of a list read back (fields and field size as the classification of `scan --csv`
// output has them; records fewer, since each becomes a row of 25 cells): fields beyond these
// are dropped, a field is cut, records after the last are not read. Far beyond any farm.
inline constexpr std::size_t kMaxListFields = farm::kDeviceColumnCount + 8;
inline constexpr std::size_t kMaxListFieldBytes = 64 * 1024;
inline constexpr std::size_t kMaxListRecords = 200000;

// The title line without its line end: the 25 Chinese column titles, each followed by ",",
// then "SN,".
std::string ListTitleLine();

// The 25 texts of a device as the file holds them: CR and LF removed from both ends, the MAC
// (5) and QR codes (18) with a leading "'" unless they already have one, the hashrate (12) as
// "%.2f", a model (9) containing "E1" written "QV-P1", else one containing "U1" "ZR-F1".
ListCells ListCellsOf(const farm::DeviceRow& row);

// A text as one field of the file: with the formula guard when `guard` is set and the text
// would start a formula, then quoted when it holds a separator, a quote or a line end.
std::string ListField(std::string_view text, bool guard);

// One device line without its line end: every cell as a field followed by ",", then the
// serial number (or "NULL") and ",".
std::string ListLine(const ListCells& cells, const std::string& serial);

// The fields of every record after the title line of a file's text (UTF-8). A record is one
// line (ending at CR LF, LF or CR); quoted fields are unquoted, and a line whose quoted field
// does not close on it is read as the plain format (split at every comma). The formula guard
// is taken off again everywhere but in the MAC and QR columns, whose "'" the rows keep.
// Records of two characters or fewer are skipped.
std::vector<std::vector<std::string>> ListRecords(std::string_view text);

// A list file's text (GBK or UTF-8, decided line by line): false, with the reason, for no
// regular file or one beyond the bound.
bool ReadListFile(const std::string& path, std::string& text, std::string& error);

// The rows of a list file's text: column j = field j for the first 25
// fields (missing ones are empty; the serial number and what follows are dropped).
std::vector<farm::DeviceRow> ListRows(std::string_view text);

}  // namespace farm_ops
