// A device-list export handed to `classify`: read as CSV, then classified.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/csv_read.h"
#include "farm/core/classify.h"
#include "farm/core/device_list_csv.h"
#include "farm/core/device_table.h"

// The same bytes go through two readers: the generic CSV reader first, then the device-list parser
// that feeds classification.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<common::CsvRecord> records;
    common::CsvReadError readError;
    // The result and readError are ignored. The call exists only to exercise the reader.
    common::ReadCsvRecords(text, records, readError);

    std::vector<farm::DeviceRow> rows;
    std::string error;
    // Rows are classified only when the whole file parses as a device list.
    if (!farm::ParseDeviceListCsv(text, "fuzz.csv", rows, error)) return 0;
    farm::DeviceTable table;
    for (auto& row : rows) table.AppendRow(std::move(row));
    farm::ClassifySettings settings;
    // A fixed time text and default settings mean the same input takes the same path on every run.
    farm::ClassifyRows(table, settings, "2026-01-01 00:00:00", false, common::Lang::En);
    return 0;
}
