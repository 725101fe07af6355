/*
 * Opens Qt file choosers for the device list's CSV export and import. The chosen path goes to the
 * core's ExportDeviceList or ImportDeviceList. A cancelled chooser gives an empty path, and either
 * command then ends before any file is written or read.
 */
#include "farm/ui/list_file_commands.h"

#include <QFileDialog>
#include <QStringList>

#include "farm/ops/list_export.h"
#include "farm/ui/dlg_setname.h"

namespace farm_ui {
namespace {

// The import's filter text names the same patterns with a trailing ";" of the Windows list.
constexpr const char* kListFilter = "csv file(*.csv)|*.csv|All Files (*.*)|*.*||";
// The name proposed in the save chooser. The default suffix adds .csv when a typed name has no
// suffix.
constexpr const char* kExportInitialName = "data.csv";

}  // namespace

QString ChooseExportFile(QWidget* parent) {
    QFileDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("listExportDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(NameFilters(kListFilter));
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.selectFile(QString::fromLatin1(kExportInitialName));
    if (dialog.exec() != QDialog::Accepted) return {};
    // value(0) gives an empty text if the dialog reports no selected file.
    return dialog.selectedFiles().value(0);
}

QString ChooseImportFile(QWidget* parent) {
    QFileDialog dialog(parent, QStringLiteral("Open File"));
    dialog.setObjectName(QStringLiteral("listImportDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(NameFilters(kListFilter));
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles().value(0);
}

void ExportListCommand(QWidget* parent, const farm_ops::OperationEnv& env, const common::Clock& clock,
                       std::vector<int> selected, bool aging) {
    const QString path = ChooseExportFile(parent);
    // An empty path means the chooser was cancelled, so nothing is exported.
    if (path.isEmpty()) return;
    farm_ops::ExportDeviceList({path.toStdString(), std::move(selected), aging}, env, clock);
}

bool ImportListCommand(QWidget* parent, farm::DeviceTable& table) {
    const QString path = ChooseImportFile(parent);
    if (path.isEmpty()) return false;
    // The core's result says whether the table was replaced. The caller reclassifies only in that
    // case.
    return farm_ops::ImportDeviceList(path.toStdString(), table);
}

}  // namespace farm_ui
