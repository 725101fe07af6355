// The File menu's list commands and the settings' hidden file buttons on a real window: the
// choosers, the file written, the list replaced and classified, the switch locator reloaded.
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

#include "common/text_codec.h"
#include "farm/ops/list_file.h"
#include "farm/ui/dlg_setting.h"
#include "support/window_harness.h"

namespace {

using namespace gui_test;

constexpr int kWaitMs = 10000;

// Picks `path` in a file chooser and accepts it.
void Pick(QFileDialog* files, const QString& path) {
    // A zero-delay timer runs once the chooser's own event loop has started. It is tied to the
    // chooser, so it is dropped if the chooser goes away first.
    QTimer::singleShot(0, files, [files, path] {
        const QFileInfo info(path);
        files->setDirectory(info.absolutePath());
        // selectFile leaves the name alone while its edit has the focus, as it has here.
        if (auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->setText(info.fileName());
        static_cast<QDialog*>(files)->accept();
    });
}

const char* kConfig = "[COMMON]\nVER=CN\n";

// The MAC is built from the row number, and the name is stored exactly as given.
farm::DeviceRow Device(const std::string& no, const std::string& ip, const std::string& name) {
    return MakeRow({{farm::kColNo, no},
                    {farm::kColIp, ip},
                    {farm::kColAgingStat, "老化中"},
                    {farm::kColMac, "AABBCC00000" + no},
                    {farm::kColMachineName, name},
                    {farm::kColDevType, "QV-J3"},
                    {farm::kColHashrate, "5400.0"}});
}

TEST(ListFilesWindow, ExportThenImportThroughTheFileMenu) {
    WindowRig rig(kConfig);
    // One name holds a comma and the other starts with '='. Both must come back unchanged after
    // export and import.
    rig.table().AppendRow(Device("1", "127.72.0.1", "rack 1, shelf 2"));
    rig.table().AppendRow(Device("2", "127.72.0.2", "=A1"));
    const QString path = QString::fromStdString(rig.folder.File("list.csv"));

    QStringList filters;
    QString proposed;
    {
        // TakeAll handles every modal window opened while the driver is in scope. This one records
        // the chooser's filters and its proposed file before picking path.
        ModalDriver driver(ModalDriver::TakeAll([&](QWidget* w) {
            auto* files = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(files, nullptr);
            filters = files->nameFilters();
            proposed = files->selectedFiles().value(0);
            Pick(files, path);
        }));
        rig.window->OnMenuCommand(farm_ui::kCmdExportList);
    }
    EXPECT_EQ(filters, (QStringList{QStringLiteral("csv file(*.csv)"), QStringLiteral("All Files (*.*)")}));
    EXPECT_TRUE(proposed.endsWith(QStringLiteral("/data.csv"))) << proposed.toStdString();
    std::string text;
    ASSERT_TRUE(common::ReadTextFile(path.toStdString(), text));
    const auto written = rig.table().Snapshot().rows;
    // The expected text is built with the same list helpers: a title line, then one line per row,
    // each ending in CRLF.
    EXPECT_EQ(text, farm_ops::ListTitleLine() + "\r\n" + farm_ops::ListLine(farm_ops::ListCellsOf(written[0]), "NULL") +
                        "\r\n" + farm_ops::ListLine(farm_ops::ListCellsOf(written[1]), "NULL") + "\r\n");

    // The table is emptied so that the rows after import can come only from the file.
    rig.table().Clear();
    QString title;
    {
        ModalDriver driver(ModalDriver::TakeAll([&](QWidget* w) {
            auto* files = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(files, nullptr);
            title = files->windowTitle();
            Pick(files, path);
        }));
        rig.window->OnMenuCommand(farm_ui::kCmdImportList);
    }
    EXPECT_EQ(title, QStringLiteral("Open File"));
    EXPECT_EQ(rig.Column(farm::kColIp), (std::vector<std::string>{"127.72.0.1", "127.72.0.2"}));
    EXPECT_EQ(rig.Column(farm::kColMachineName), (std::vector<std::string>{"rack 1, shelf 2", "=A1"}));
    // Each MAC reads back with a leading apostrophe.
    EXPECT_EQ(rig.Column(farm::kColMac), (std::vector<std::string>{"'AABBCC000001", "'AABBCC000002"}));
    EXPECT_EQ(rig.window->counters().total, 2) << "the imported list is classified and counted";

    // A cancelled chooser changes nothing.
    {
        ModalDriver driver(ModalDriver::TakeAll(
            [](QWidget* w) { QTimer::singleShot(0, w, [w] { static_cast<QDialog*>(w)->reject(); }); }));
        rig.window->OnMenuCommand(farm_ui::kCmdImportList);
    }
    EXPECT_EQ(rig.table().RowCount(), 2);
}

TEST(ListFilesWindow, AgingExportLogsTheFile) {
    WindowRig rig(kConfig);
    rig.table().AppendRow(Device("1", "127.72.1.1", ""));
    const QString path = QString::fromStdString(rig.folder.File("aging.csv"));
    {
        ModalDriver driver(ModalDriver::TakeAll([&](QWidget* w) { Pick(qobject_cast<QFileDialog*>(w), path); }));
        rig.window->OnMenuCommand(farm_ui::kCmdExportAging);
    }
    EXPECT_TRUE(rig.OperationText().contains(QStringLiteral("老化结果【") + path + QStringLiteral("】导出成功")))
        << rig.OperationText().toStdString();
}

TEST(ListFilesWindow, HiddenSettingsButtonsReloadWhatTheyName) {
    WindowRig rig(kConfig);
    rig.table().AppendRow(Device("1", "127.72.2.1", ""));
    const std::string switchFile = rig.folder.File("switch.txt");
    // One switch line and three port lines give the three ports checked below.
    ASSERT_TRUE(common::WriteTextFile(switchFile, "switch:127.72.2.250\n1:R01\n2:R02\n3:R03\n"));
    const std::string positions = rig.folder.File("whole_positions.csv");
    ASSERT_TRUE(common::WriteTextFile(
        positions, farm_ops::ListTitleLine() + "\n1,127.72.2.5,,,,AA,P-05\n2,127.72.2.6,,,,BB,P-06\n"));

    for (const char* button : {"switchFileButton", "allDevicesButton"}) {
        // Each button gets its own file: the switch file for the first, the position list for the
        // second.
        const QString chosen =
            QString::fromStdString(std::string(button) == "switchFileButton" ? switchFile : positions);
        ModalDriver driver(ModalDriver::TakeAll([&](QWidget* w) {
            if (auto* settings = qobject_cast<farm_ui::CDlgSetting*>(w)) {
                // The chooser opens from the hidden button; the dialog is cancelled after it.
                QTimer::singleShot(0, settings, [settings, button] {
                    Find<QPushButton>(*settings, button)->click();
                    settings->reject();
                });
            } else if (auto* files = qobject_cast<QFileDialog*>(w)) {
                Pick(files, chosen);
            }
        }));
        rig.window->OpenSettings();
        EXPECT_EQ(driver.count(), 2u) << button;
    }
    // Both keys are stored even though the settings dialog was rejected.
    EXPECT_EQ(ReadKey(rig.ConfigPath(), "COMMON", "SWITCHFILE"), switchFile);
    EXPECT_EQ(ReadKey(rig.ConfigPath(), "COMMON", "ALLDEVS"), positions);
    EXPECT_EQ(rig.window->locator().ports().Size(), 3u);
    EXPECT_EQ(rig.window->locator().positions().Size(), 2u);
    // Loading the position list also replaced the device list with its two rows, which are then
    // classified and counted.
    EXPECT_EQ(rig.Column(farm::kColIp), (std::vector<std::string>{"127.72.2.5", "127.72.2.6"}))
        << "the position list replaced the device list";
    EXPECT_EQ(rig.window->counters().total, 2);
}

}  // namespace
