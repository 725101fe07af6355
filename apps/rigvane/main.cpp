// Rigvane: the farm monitor's window.
#include <QApplication>
#include <QIcon>
#include <QStyle>
#include <cstdio>
#include <string>

#include "apps/rigvane/snapshot.h"
#include "common/c_number.h"
#include "common/cli_options.h"
#include "common/config_path.h"
#include "common/ini_profile.h"
#include "common_ui/single_instance.h"
#include "farm/core/config_store.h"
#include "farm/ui/rigvane_app.h"
#include "frontend/window_args.h"

namespace {

constexpr const char* kMutexName = "RigvaneMutex";
constexpr const char* kWindowClass = "TarnwellRigvane";

void Usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: rigvane [--scan] [--snapshot DIR] [common options]\n\n"
                 "  --scan           start a scan of the checked ranges once the window is up\n"
                 "  --snapshot DIR   scan, write the window, the settings dialog and the History view\n"
                 "                   in both languages as PNG files into DIR, and quit\n\n%s",
                 common::kCommonOptionsHelp);
}

}  // namespace

int main(int argc, char** argv) {
    // Before the application object: help must work without a display.
    if (frontend::AsksForHelp(argc, argv)) {
        Usage(stdout);
        return 0;
    }
    QApplication app(argc, argv);  // takes Qt's own options (-platform ...) first
    // QApplication has set LC_NUMERIC from the desktop; cells and config.ini are written and
    // read with a decimal point whatever it is.
    common::UseCNumericLocale();
    QApplication::setApplicationName(QStringLiteral("Rigvane"));
    QApplication::setWindowIcon(app.style()->standardIcon(QStyle::SP_DriveNetIcon));

    std::string snapshotDir;
    bool snapshot = false;
    bool scanAtStart = false;
    const frontend::WindowOption own[] = {{"--snapshot", &snapshot, &snapshotDir}, {"--scan", &scanAtStart}};
    common::CliCommon cli;
    if (!frontend::TakeWindowArgs("rigvane", argc, argv, own, cli, Usage)) return 2;
    if (std::string why; !cli.config.empty() && !common::UsableProfileFile(cli.config, why)) {
        std::fprintf(stderr, "rigvane: --config %s: %s\n", cli.config.c_str(), why.c_str());
        return 2;
    }

    farm::ConfigStore config(common::ResolveConfigPath("rigvane", cli.config));
    config.SetOverrides(common::OverridesOf(cli));
    config.LoadProgramStart();

    // A snapshot is a run of its own beside the operator's window.
    common_ui::SingleInstance instance(QString::fromLatin1(kMutexName), QString::fromLatin1(kWindowClass),
                                       QStringLiteral("Rigvane已经在运行"));
    if (!snapshot && instance.Claim() == common_ui::SingleInstance::Outcome::RaisedOther) return 0;

    // The session loads the switch-port and all-devices files and starts the switch walk.
    farm_ui::RigvaneApp rigvane(config);
    farm_ui::CRigvaneDlg& window = rigvane.window();
    instance.OnRaiseRequest([&window] {
        std::fprintf(stderr, "Rigvane: raised at the request of a second start\n");
        window.showNormal();
        window.raise();
        window.activateWindow();
    });
    window.show();
    if (snapshot) {
        rigvane_app::StartSnapshot(window, QString::fromStdString(snapshotDir));
    } else if (scanAtStart) {
        window.OnScanButton();
    }
    return app.exec();
}
