// rigvane-cli classify FILE.csv [--json|--tsv]: the classification pass over an exported device list.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "apps/rigvane-cli/cli_session.h"
#include "apps/rigvane-cli/commands.h"
#include "apps/rigvane-cli/device_list_output.h"
#include "common/clock.h"
#include "common/text_codec.h"
#include "farm/core/classify.h"
#include "farm/core/device_list_csv.h"
#include "farm/core/device_row.h"
#include "farm/core/device_table.h"

namespace rigvane_cli {
namespace {

// Exit codes: 1 when the device list cannot be read or parsed, 2 for a usage error.
constexpr const char* kName = "rigvane-cli classify";
constexpr int kExitBadInput = 1;
constexpr int kExitUsage = 2;

// Columns the classification writes, shown by the table output.
constexpr int kShownColumns[] = {farm::kColNo,        farm::kColIp,    farm::kColDevType,  farm::kColHashrate,
                                 farm::kColAgingStat, farm::kColGrade, farm::kColScanTime, farm::kColErrorCode};

// Holds the message of the failure; ParseDeviceListCsv writes its own message into text.
struct InputError {
    std::string text;
};

// The device-list export as `scan --csv` writes it (see ParseDeviceListCsv).
bool ReadDeviceRows(const std::string& path, std::vector<farm::DeviceRow>& rows, InputError& error) {
    // stat comes first so that an oversized regular file is refused before it is read. Only
    // regular files are size-checked; any other kind of path is refused by the next check.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error.text = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_size) > farm::kMaxDeviceListBytes) {
        error.text = path + ": longer than " + std::to_string(farm::kMaxDeviceListBytes) + " bytes";
        return false;
    }
    std::string text;
    if (!S_ISREG(st.st_mode) || !common::ReadTextFile(path, text)) {
        error.text = "cannot read " + path + ": not a readable file";
        return false;
    }
    // The text goes through ToLf before it is parsed.
    return farm::ParseDeviceListCsv(common::ToLf(text), path, rows, error.text);
}

}  // namespace

int CmdClassify(const common::CliCommon& common, const Args& args) {
    std::string file;
    bool json = false;
    bool tsv = false;
    // Flags may come before or after the file, and a second file is refused. If both --json and
    // --tsv are given, --json wins because the output choice tests it first.
    for (const std::string& a : args) {
        if (a == "--json") {
            json = true;
        } else if (a == "--tsv") {
            tsv = true;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "%s: unknown option %s\n", kName, a.c_str());
            return kExitUsage;
        } else if (file.empty()) {
            file = a;
        } else {
            std::fprintf(stderr, "%s: one device list at a time (got %s and %s)\n", kName, file.c_str(), a.c_str());
            return kExitUsage;
        }
    }
    if (file.empty()) {
        std::fprintf(stderr, "usage: rigvane-cli [--config FILE] [--lang cn|en] classify FILE.csv [--json|--tsv]\n");
        return kExitUsage;
    }

    CliSettings settings(common);
    farm::ConfigStore& config = settings.config();
    // The language is read after CliSettings has applied the command line's overrides, so --lang
    // takes effect here.
    const common::Lang lang = config.Language();

    std::vector<farm::DeviceRow> rows;
    InputError error;
    if (!ReadDeviceRows(file, rows, error)) {
        std::fprintf(stderr, "%s: %s\n", kName, error.text.c_str());
        return kExitBadInput;
    }
    farm::DeviceTable table;
    // The rows are moved into the table, and the rows vector is not used again.
    for (auto& row : rows) table.AppendRow(std::move(row));

    // A single stamp is taken once from the local clock and passed for the whole classification
    // pass.
    const std::string stamp = common::StampText(common::SystemClock().LocalNow());
    const farm::ListCounters counts = farm::ClassifyRows(table, config, stamp, false, lang);
    const farm::DeviceTableSnapshot snap = table.Snapshot();
    const std::vector<int> shown(std::begin(kShownColumns), std::end(kShownColumns));
    // The table output shows only kShownColumns, in the layout chosen by --tsv; the JSON output
    // takes neither.
    std::cout << (json ? DeviceListJson(snap, counts) : DeviceListTable(snap, counts, shown, lang, StdoutLayout(tsv)));
    return 0;
}

}  // namespace rigvane_cli
