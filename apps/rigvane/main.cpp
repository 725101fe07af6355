// Rigvane: the farm monitor's window.
#include <QApplication>
#include <QIcon>
#include <QStyle>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "apps/rigvane/snapshot.h"
#include "common/cli_options.h"
#include "common/c_number.h"
#include "common/config_path.h"
#include "farm/core/config_store.h"
#include "farm/ui/main_window.h"
#include "farm/ui/single_instance.h"

namespace {

constexpr const char* kMutexName = "RigvaneMutex";
constexpr const char* kWindowClass = "TarnwellRigvane";

void Usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: rigvane [--scan] [--snapshot DIR] [common options]\n\n"
                 "  --scan           start a scan of the checked ranges once the window is up\n"
                 "  --snapshot DIR   scan, write the window and the settings dialog in both languages\n"
                 "                   as PNG files into DIR, and quit\n\n%s",
                 common::kCommonOptionsHelp);
}

// Takes "--name" (and its value when wanted) out of args.
bool TakeOption(std::vector<std::string>& args, const char* name, std::string* value) {
    auto it = std::find(args.begin(), args.end(), name);
    if (it == args.end()) return false;
    if (value) {
        if (it + 1 == args.end()) return false;
        *value = *(it + 1);
        args.erase(it, it + 2);
    } else {
        args.erase(it);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Before the application object: help must work without a display.
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            Usage(stdout);
            return 0;
        }
    }
    QApplication app(argc, argv);  // takes Qt's own options (-platform ...) first
    // QApplication has set LC_NUMERIC from the desktop; cells and config.ini are written and
    // read with a decimal point whatever it is.
    common::UseCNumericLocale();
    QApplication::setApplicationName(QStringLiteral("Rigvane"));
    QApplication::setWindowIcon(app.style()->standardIcon(QStyle::SP_DriveNetIcon));

    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    std::string snapshotDir;
    const bool snapshot = TakeOption(args, "--snapshot", &snapshotDir);
    const bool scanAtStart = TakeOption(args, "--scan", nullptr);
    common::CliCommon cli;
    std::string error;
    if (!common::TakeCommonOptions(args, cli, error)) {
        std::fprintf(stderr, "rigvane: %s\n", error.c_str());
        return 2;
    }
    if (!args.empty()) {
        std::fprintf(stderr, "rigvane: unknown option '%s'\n", args.front().c_str());
        Usage(stderr);
        return 2;
    }

    farm::ConfigStore config(common::ResolveConfigPath("rigvane", cli.config));
    config.SetOverrides(common::OverridesOf(cli));
    config.LoadProgramStart();

    // A snapshot is a run of its own beside the operator's window.
    farm_ui::SingleInstance instance(QString::fromLatin1(kMutexName), QString::fromLatin1(kWindowClass));
    if (!snapshot && instance.Claim() == farm_ui::SingleInstance::Outcome::RaisedOther) return 0;

    // The session loads the switch-port and all-devices files and starts the switch walk.
    farm_ui::CRigvaneDlg window(config);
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
