#pragma once
// The list files of the File menu: the export of the selected rows or of every row, the aging
// export (every row, logged), and the import that replaces the device list with a file's rows.
// While a row is written, a device that passed aging gets a serial number, which is written
// into the device over the command service and put in the row's last field.
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/language.h"
#include "farm/core/device_table.h"
#include "farm/ops/operation_env.h"

namespace farm_ops {

inline constexpr common::BiText kExportFailed{"导出失败，请检查文件是否被占用！",
                                              "Export failed, please check if the file is occupied!"};

// The command line that stores a serial number on the device.
std::string SerialUpdateCommand(const std::string& serial);

struct ListExportRequest {
    std::string path;
    std::vector<int> rows;  // rows to write in list order; empty = every row
    bool aging = false;     // the aging export: every row, and its success line in the log
};

enum class ListExportOutcome {
    Done,
    OpenFailed,      // the file could not be created; the message box has been shown
    WriteFailed,     // the disk refused some lines; the message box has been shown; no device written
    SerialsRefused,  // the file is written, but the day's counter could not be taken or stored:
                     // every row that would have had a serial number has "NULL", one box says why
};

// Writes the whole file first (beside the target, then renamed into place), then the serial
// numbers into the devices. Runs to its end: every device write is waited for.
ListExportOutcome ExportDeviceList(const ListExportRequest& request, const OperationEnv& env,
                                   const common::Clock& clock = common::DefaultClock());

// Replaces every row (and style) of the table with the rows of a list file's text.
void ReplaceTableRows(farm::DeviceTable& table, std::string_view listText);

// Replaces every row (and style) of the table with the file's rows. False, with the table
// untouched, when the file cannot be read (`error` says why). The caller classifies the new rows.
bool ImportDeviceList(const std::string& path, farm::DeviceTable& table, std::string* error = nullptr);

}  // namespace farm_ops
