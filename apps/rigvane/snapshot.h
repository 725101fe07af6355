#pragma once
// --snapshot DIR: the window after one scan, as PNG files, for reports and for a look at the
// window without a desktop (a virtual display or the offscreen platform).
#include <QString>

namespace farm_ui {
class CRigvaneDlg;
}

namespace rigvane_app {

// Presses Scan, waits for the scan to end, writes rigvane-main-cn.png, rigvane-main-en.png,
// rigvane-settings-cn.png, rigvane-settings-en.png, rigvane-history-cn.png and
// rigvane-history-en.png into dir, then quits the application
// (exit code 0, or 1 when a file could not be written).
void StartSnapshot(farm_ui::CRigvaneDlg& window, const QString& dir);

}  // namespace rigvane_app
