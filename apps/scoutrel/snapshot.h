#pragma once
// --snapshot DIR: the window after a search, as PNG files, for reports and for a look at the
// window without a desktop (a virtual display or the offscreen platform).
#include <QString>

namespace station_ui {
class StationApp;
}

namespace scoutrel_app {

// Searches, waits for the answers to settle, writes scoutrel-mode<N>-cn.png and
// scoutrel-mode<N>-en.png (N the station mode) into dir, then quits (exit code 0, or 1 when a
// file could not be written).
void StartSnapshot(station_ui::StationApp& station, const QString& dir);

// The window in Chinese and in English as <prefix>-cn.png and <prefix>-en.png; the language
// it had is put back.
bool SaveBothLanguages(station_ui::StationApp& station, const QString& prefix);

}  // namespace scoutrel_app
