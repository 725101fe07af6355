#include "apps/scoutrel/flow_snapshot.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTableView>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "apps/scoutrel/snapshot.h"
#include "station/ui/station_app.h"

namespace scoutrel_app {

namespace {

constexpr int kPollMs = 200;
constexpr int kMaxPolls = 150;  // 30 s for each stage

QString LogText(station_ui::CScoutrelDlg& window) {
    window.logPane().Flush();
    return window.logPane().toPlainText();
}

// Polls `ready` until it holds (or the stage's time is up), then runs `then` once.
void When(station_ui::StationApp& station, std::function<bool()> ready, std::function<void(bool)> then) {
    auto* poll = new QTimer(&station.window());
    poll->setInterval(kPollMs);
    auto polls = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, &station.window(), [poll, polls, ready, then] {
        const bool ok = ready();
        if (!ok && ++*polls < kMaxPolls) return;
        poll->stop();
        poll->deleteLater();
        then(ok);
    });
    poll->start();
}

}  // namespace

void StartFlowSnapshots(station_ui::StationApp& station, const QString& dir, std::function<void(bool)> done) {
    station_ui::CScoutrelDlg& window = station.window();
    station_ui::CDlgMonitor* panel = window.monitor();
    if (!panel) {
        done(true);
        return;
    }
    // Without a board the monitor has nothing to alert about and the upgrade would stop at
    // its refusal box, which nobody closes in a snapshot run.
    if (window.model().rowCount() == 0) {
        std::fprintf(stderr, "scoutrel: no board answered the search; the monitor and upgrade views were not taken\n");
        done(false);
        return;
    }
    panel->intervalField()->setText(QStringLiteral("100"));
    panel->monitorBox()->setChecked(true);
    When(
        station, [&window] { return LogText(window).contains(QStringLiteral("请确认设备监听端口是否正确")); },
        [&station, &window, panel, dir, done](bool alerted) {
            bool ok = alerted && SaveBothLanguages(station, dir + QStringLiteral("/scoutrel-monitor"));
            panel->monitorBox()->setChecked(false);

            // A package of the snapshot's own, served to the demo boards while they pull it.
            const QString package = QDir(dir).filePath(QStringLiteral("snapshot-fw.tar.gz"));
            QFile file(package);
            if (file.open(QIODevice::WriteOnly)) file.write(QByteArray(4 << 20, 'p'));
            file.close();
            window.ChoosePackage(package);
            window.list().selectAll();
            window.OnUpgrade(station::UpgradeKind::Selected);
            static const QRegularExpression kBoardUpgraded(QStringLiteral("升级[0-9.]+成功"));
            When(
                station, [&window] { return LogText(window).contains(kBoardUpgraded); },
                [&station, dir, done, ok, package](bool upgraded) {
                    const bool shot = upgraded && SaveBothLanguages(station, dir + QStringLiteral("/scoutrel-upgrade"));
                    station.session().StopUpgrade();
                    QFile::remove(package);
                    done(ok && shot);
                });
        });
}

}  // namespace scoutrel_app
