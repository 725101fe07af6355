/*
 * Starts a device search, then polls the session's list every kPollMs until it stops growing or
 * kMaxPolls polls have passed. It then writes the mode snapshots in both languages and hands over
 * to StartFlowSnapshots, whose result together with the mode result decides the exit code. The
 * poll counters live in shared_ptrs so the timer lambda can keep them from one timeout to the
 * next.
 */
#include "apps/scoutrel/snapshot.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "apps/scoutrel/flow_snapshot.h"
#include "common_ui/widget_png.h"
#include "station/ui/station_app.h"

namespace scoutrel_app {

namespace {

// Boards answer a search within milliseconds; the list is taken once it has stopped growing.
constexpr int kPollMs = 200;
// The list must show the same nonzero count on four polls in a row (the first of them sets last),
// about 800 ms in all.
constexpr int kQuietPolls = 3;
// 50 polls of 200 ms stop the wait after about 10 s, even when nothing answered.
constexpr int kMaxPolls = 50;

bool WriteAll(station_ui::StationApp& station, const QString& dir) {
    QDir().mkpath(dir);
    // The second row is selected only when the model has one.
    if (station.window().model().rowCount() > 1) station.window().SelectRow(1);
    // The settings' toolType names the files: toolType 2 gives the prefix scoutrel-mode2.
    const QString mode = QString::number(station.session().settings().toolType);
    return SaveBothLanguages(station, dir + QStringLiteral("/scoutrel-mode") + mode);
}

}  // namespace

bool SaveBothLanguages(station_ui::StationApp& station, const QString& prefix) {
    station_ui::CScoutrelDlg& window = station.window();
    const common::Lang original = station.session().lang();
    bool ok = true;
    for (common::Lang lang : {common::Lang::Cn, common::Lang::En}) {
        window.SwitchLanguage(lang);
        // The model and log pane are brought up to date after the switch, before the window is
        // grabbed.
        window.model().Sync();
        window.logPane().Flush();
        const QString suffix = lang == common::Lang::En ? QStringLiteral("en") : QStringLiteral("cn");
        // The save comes before && ok, so a failed first file does not skip the second.
        ok = common_ui::SaveWidgetPng(window, prefix + QLatin1Char('-') + suffix + QStringLiteral(".png")) && ok;
    }
    // The language is put back even when a save failed.
    window.SwitchLanguage(original);
    return ok;
}

void StartSnapshot(station_ui::StationApp& station, const QString& dir) {
    station.window().OnSearch();
    auto* poll = new QTimer(&station.window());
    poll->setInterval(kPollMs);
    auto polls = std::make_shared<int>(0);
    auto quiet = std::make_shared<int>(0);
    auto last = std::make_shared<std::size_t>(0);
    QObject::connect(poll, &QTimer::timeout, &station.window(), [&station, dir, poll, polls, quiet, last] {
        const std::size_t rows = station.session().list().RowCount();
        *quiet = rows == *last && rows > 0 ? *quiet + 1 : 0;
        *last = rows;
        // The pre-increment counts this poll toward the cap; the poll stops once quiet is reached
        // or the cap is hit.
        if (*quiet < kQuietPolls && ++*polls < kMaxPolls) return;
        poll->stop();
        // deleteLater, because this runs inside the timer's own timeout.
        poll->deleteLater();
        const bool ok = WriteAll(station, dir);
        // The service window also shows its monitor and an upgrade at work.
        StartFlowSnapshots(station, dir, [ok](bool flowOk) { QApplication::exit(ok && flowOk ? 0 : 1); });
    });
    poll->start();
}

}  // namespace scoutrel_app
