#pragma once
// The service window during a monitor alert and during an upgrade, as PNG files in both
// languages (scoutrel-monitor-cn.png, scoutrel-upgrade-en.png ...), after the mode snapshots.
#include <QString>
#include <functional>

namespace station_ui {
class StationApp;
}

namespace scoutrel_app {

// Switches the monitor on until a board's alert is logged, then upgrades the listed boards
// and takes the window while the run is under way; `done` is told whether every file was
// written.
void StartFlowSnapshots(station_ui::StationApp& station, const QString& dir, std::function<void(bool)> done);

}  // namespace scoutrel_app
