// rigvane-cli export LIST.csv OUT.csv [--aging] [--row N]...: the list export of the File menu
// over a device list (an earlier export, or what `scan --csv` printed), with the serial numbers
// written into the devices that passed aging.
// rigvane-cli import LIST.csv [--json|--csv]: the list import: the file's rows, classified.
#include <cstdio>
#include <string>
#include <vector>

#include "apps/rigvane-cli/cli_session.h"
#include "apps/rigvane-cli/commands.h"
#include "apps/rigvane-cli/device_list_output.h"
#include "common/clock.h"
#include "common/log_sink.h"
#include "common/safe_text.h"
#include "farm/core/config_store.h"
#include "farm/core/device_table.h"
#include "farm/ops/list_export.h"
#include "farm/ops/operation_env.h"
#include "frontend/stream_prompter.h"

namespace rigvane_cli {
namespace {

// Exit codes: 1 when the list cannot be read or the export is not done, 2 for a usage error.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char* const kExportUsage =
    "usage: rigvane-cli [common options] export LIST.csv OUT.csv [--aging] [--row N]...\n"
    "  LIST.csv    the device list: an exported list, or the output of scan --csv\n"
    "  --aging     the aging export: every row, and the success line\n"
    "  --row N     export row N (1-based) only; repeatable; default every row\n";
const char* const kImportUsage = "usage: rigvane-cli [common options] import LIST.csv [--json|--csv]\n";

// Accepts 1 to 7 digits and turns the 1-based number into a 0-based one: "12" gives 11, and "0"
// gives -1, which is refused. The length cap keeps the value within int, so stoi cannot throw.
bool ParseRow(const std::string& text, int& row) {
    if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    row = std::stoi(text) - 1;
    return row >= 0;
}

}  // namespace

int CmdExport(const common::CliCommon& common, const Args& args) {
    std::vector<std::string> files;
    std::vector<int> rows;
    bool aging = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        int row = 0;
        if (a == "--aging") {
            aging = true;
        } else if (a == "--row" && i + 1 < args.size() && ParseRow(args[i + 1], row)) {
            rows.push_back(row);
            ++i;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kExportUsage, stdout);
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "rigvane-cli export: bad option %s\n%s", a.c_str(), kExportUsage);
            return kExitUsage;
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) {
        std::fputs(kExportUsage, stderr);
        return kExitUsage;
    }
    common::StreamLogSink log(stderr, stderr);
    // The prompter is built with Answer::No, unlike the Answer::Yes of the mail commands.
    frontend::StreamPrompter prompter(frontend::StreamPrompter::Answer::No);
    CliSession cli(common, log, prompter);
    std::string error;
    if (!farm_ops::ImportDeviceList(files[0], cli->table(), &error)) {
        std::fprintf(stderr, "rigvane-cli export: cannot read %s: %s\n", common::TerminalText(files[0]).c_str(),
                     error.c_str());
        return kExitFailed;
    }
    // Row numbers can be checked only after the import, once the row count is known. The error
    // shows the 1-based number the user gave.
    for (int r : rows) {
        if (r >= cli->table().RowCount()) {
            std::fprintf(stderr, "rigvane-cli export: %s has no row %d\n", files[0].c_str(), r + 1);
            return kExitUsage;
        }
    }
    const common::SystemClock clock;
    // The day's counter as the window keeps it: the export numbers after every earlier one.
    cli.config().CheckSerialCounter(clock);
    const farm_ops::ListExportOutcome outcome =
        farm_ops::ExportDeviceList({files[1], rows, aging}, cli->OperationEnv(prompter), clock);
    // Only Done exits with 0; every other outcome exits with 1.
    return outcome == farm_ops::ListExportOutcome::Done ? 0 : kExitFailed;
}

int CmdImport(const common::CliCommon& common, const Args& args) {
    std::string file;
    ListFormat output = ListFormat::Table;
    for (const std::string& a : args) {
        // When both --json and --csv are given, the last one wins.
        if (a == "--json" || a == "--csv") {
            output = a == "--json" ? ListFormat::Json : ListFormat::Csv;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kImportUsage, stdout);
            return 0;
        } else if ((!a.empty() && a[0] == '-') || !file.empty()) {
            std::fputs(kImportUsage, stderr);
            return kExitUsage;
        } else {
            file = a;
        }
    }
    if (file.empty()) {
        std::fputs(kImportUsage, stderr);
        return kExitUsage;
    }
    common::StreamLogSink log(stderr, stderr);
    frontend::StreamPrompter prompter(frontend::StreamPrompter::Answer::No);
    CliSession cli(common, log, prompter);
    std::string error;
    if (!farm_ops::ImportDeviceList(file, cli->table(), &error)) {
        std::fprintf(stderr, "rigvane-cli import: cannot read %s: %s\n", common::TerminalText(file).c_str(),
                     error.c_str());
        return kExitFailed;
    }
    // The imported rows are classified again, and the counts that returns go out with the printed
    // list.
    const farm::ListCounters counts = cli->Reclassify();
    PrintDeviceList(cli->table().Snapshot(), counts, output, cli.config().Language());
    return 0;
}

}  // namespace rigvane_cli
