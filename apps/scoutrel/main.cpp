// Scoutrel: the factory test station's window.
#include <QApplication>
#include <QIcon>
#include <QStyle>
#include <clocale>
#include <cstdio>
#include <string>

#include "apps/scoutrel/snapshot.h"
#include "common/cli_options.h"
#include "common/config_path.h"
#include "common_ui/single_instance.h"
#include "frontend/window_args.h"
#include "station/ui/station_app.h"

namespace {

constexpr const char* kMutexName = "ScoutrelMutex";
constexpr const char* kWindowClass = "TarnwellScoutrel";
// A start that finds another instance keeps asking it to come forward this long.
constexpr int kClaimSeconds = 60;

void Usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: scoutrel [--snapshot DIR] [common options]\n\n"
                 "  --snapshot DIR   search, write the window as PNG files into DIR, and quit\n\n%s",
                 common::kCommonOptionsHelp);
}

}  // namespace

int main(int argc, char** argv) {
    if (frontend::AsksForHelp(argc, argv)) {
        Usage(stdout);
        return 0;
    }
    QApplication app(argc, argv);
    // Qt takes the desktop's locale; numbers in lines and files stay in the "C" form.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("Scoutrel"));
    QApplication::setWindowIcon(app.style()->standardIcon(QStyle::SP_DriveNetIcon));

    std::string snapshotDir;
    bool snapshot = false;
    const frontend::WindowOption own[] = {{"--snapshot", &snapshot, &snapshotDir}};
    common::CliCommon cli;
    if (!frontend::TakeWindowArgs("scoutrel", argc, argv, own, cli, Usage)) return 2;

    // A snapshot is a run of its own beside the operator's window.
    common_ui::SingleInstance instance(QString::fromLatin1(kMutexName), QString::fromLatin1(kWindowClass),
                                       QStringLiteral("Scoutrel已经在运行"));
    if (!snapshot && instance.Claim(kClaimSeconds) != common_ui::SingleInstance::Outcome::First) return 0;

    station_ui::StationAppOptions options;
    options.configPath = common::ResolveConfigPath("scoutrel", cli.config);
    options.overrides = common::OverridesOf(cli);
    station_ui::StationApp station(options);
    station_ui::CScoutrelDlg& window = station.window();
    instance.OnRaiseRequest([&window] {
        std::fprintf(stderr, "Scoutrel: raised at the request of a second start\n");
        window.showNormal();
        window.raise();
        window.activateWindow();
    });
    window.show();
    if (snapshot) scoutrel_app::StartSnapshot(station, QString::fromStdString(snapshotDir));
    return app.exec();
}
