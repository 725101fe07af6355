#pragma once
// The File menu's list commands: "导出列表" / "Export File" (the selected rows, or every row),
// "导出老化结果" (every row, logged) and "导入列表" / "Import File" (the list replaced by a file's
// rows). The choosers are here; the files, the serial numbers and the device writes are the
// core's. Both run on the window thread until they are done, device writes included.
#include <QString>
#include <vector>

#include "common/clock.h"
#include "farm/core/device_table.h"
#include "farm/ops/operation_env.h"

class QWidget;

namespace farm_ui {

// The save chooser: "csv file" and "All Files", "data.csv" proposed, overwriting confirmed.
// An empty text when cancelled.
QString ChooseExportFile(QWidget* parent);
// The open chooser "Open File" for an existing file. An empty text when cancelled.
QString ChooseImportFile(QWidget* parent);

// Export (aging = the aging export). `selected`: the list's selected rows; empty = every row.
void ExportListCommand(QWidget* parent, const farm_ops::OperationEnv& env, const common::Clock& clock,
                       std::vector<int> selected, bool aging);
// True when the list was replaced; the caller classifies it and shows the counts.
bool ImportListCommand(QWidget* parent, farm::DeviceTable& table);

}  // namespace farm_ui
