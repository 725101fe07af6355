/*
 * Reads the exported device list back into DeviceRow values. The text is bounded in size, split
 * into records by ReadCsvRecords, and each record after the title is checked for its field count,
 * hashrate and chip counts. Parsing stops at the first bad record with a "where:line: text" error,
 * and rows appended before that record stay in `rows`.
 */
#include "farm/core/device_list_csv.h"

#include <algorithm>

#include "common/c_number.h"
#include "common/csv.h"
#include "common/csv_read.h"
#include "common/strings.h"

namespace farm {
namespace {

// Counts the separators (fields minus one) plus the field characters: {"ab"} counts 2 and is
// blank, while {"a","b"} counts 3 and is not.
bool Blank(const common::CsvRecord& record) {
    std::size_t length = record.empty() ? 0 : record.size() - 1;
    for (const std::string& f : record) length += f.size();
    return length <= 2;
}

// Only digits and spaces are accepted, so an empty cell passes.
bool IsChipList(const std::string& text) {
    for (char c : text) {
        if (c != ' ' && (c < '0' || c > '9')) return false;
    }
    return true;
}

}  // namespace

bool ParseDeviceListCsv(std::string_view text, const std::string& where, std::vector<DeviceRow>& rows,
                        std::string& error) {
    if (text.size() > kMaxDeviceListBytes) {
        error = where + ": longer than " + std::to_string(kMaxDeviceListBytes) + " bytes";
        return false;
    }
    std::vector<common::CsvRecord> records;
    common::CsvReadError readError;
    common::CsvLimits limits;
    // 25 columns plus slack for the trailing serial number and empty field; a wider record fails
    // in ReadCsvRecords.
    limits.maxFields = kDeviceColumnCount + 8;
    if (!common::ReadCsvRecords(text, records, readError, limits)) {
        error = where + ":" + std::to_string(readError.line) + ": " + readError.text;
        return false;
    }
    // Each record's first line, for the error texts.
    std::size_t line = 1;
    for (std::size_t n = 0; n < records.size(); ++n) {
        common::CsvRecord& fields = records[n];
        const std::size_t recordLine = line;
        for (const std::string& f : fields) line += static_cast<std::size_t>(std::count(f.begin(), f.end(), '\n'));
        ++line;
        // The title record is skipped unchecked; blank records are skipped after their lines are
        // counted.
        if (n == 0 || Blank(fields)) continue;
        const std::string at = where + ":" + std::to_string(recordLine) + ": ";
        if (fields.size() < kDeviceColumnCount) {
            error = at + std::to_string(fields.size()) + " fields, a device row needs " +
                    std::to_string(kDeviceColumnCount);
            return false;
        }
        // The formula protection is stripped only after the field count has been checked.
        for (std::string& f : fields) f = common::CsvCellText(f);
        const std::string& hashrate = fields[kColHashrate];
        // An empty or blank hashrate is allowed; any other text must be a C real number.
        if (!common::Trim(hashrate, " \t").empty() && !common::IsRealC(hashrate)) {
            error = at + "hashrate (column 12) is not a number: '" + hashrate + "'";
            return false;
        }
        if (!IsChipList(fields[kColChipNum])) {
            error = at + "chip counts (column 8) are not whole numbers: '" + fields[kColChipNum] + "'";
            return false;
        }
        DeviceRow row;
        // Only the first 25 fields are kept; the extra fields are dropped.
        for (int c = 0; c < kDeviceColumnCount; ++c) row[c] = std::move(fields[static_cast<std::size_t>(c)]);
        rows.push_back(std::move(row));
    }
    return true;
}

}  // namespace farm
