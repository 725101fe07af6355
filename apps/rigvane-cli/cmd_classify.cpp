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

#include "apps/rigvane-cli/commands.h"
#include "apps/rigvane-cli/device_list_output.h"
#include "common/clock.h"
#include "common/text_codec.h"
#include "farm/core/classify.h"
#include "farm/core/config_store.h"
#include "farm/core/device_row.h"
#include "farm/core/device_table.h"

namespace rigvane_cli {
namespace {

constexpr const char* kName = "rigvane-cli classify";
constexpr int kExitBadInput = 1;
constexpr int kExitUsage = 2;

// Columns the classification writes, shown by the table output.
constexpr int kShownColumns[] = {farm::kColNo,     farm::kColIp,    farm::kColDevType,  farm::kColHashrate,
                                 farm::kColAgingStat, farm::kColGrade, farm::kColScanTime, farm::kColErrorCode};

struct InputError {
    std::string text;
};

std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (true) {
        std::size_t end = text.find(sep, pos);
        parts.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos) return parts;
        pos = end + 1;
    }
}

std::string Trimmed(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

bool IsNumber(const std::string& text) {
    const std::string t = Trimmed(text);
    if (t.empty()) return false;
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    return *end == '\0' && errno != ERANGE && std::isfinite(v);
}

bool IsChipList(const std::string& text) {
    for (char c : text) {
        if (c != ' ' && (c < '0' || c > '9')) return false;
    }
    return true;
}

// The device-list export: a title line, then per device the 25 column texts separated by ","
// (a serial number and an empty field may follow; they are ignored). Lines of two characters
// or fewer are blank lines of a hand-edited file and are skipped.
bool ReadDeviceRows(const std::string& path, std::vector<farm::DeviceRow>& rows, InputError& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error.text = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    if (!S_ISREG(st.st_mode) || !common::ReadTextFile(path, text)) {
        error.text = "cannot read " + path + ": not a readable file";
        return false;
    }
    const std::vector<std::string> lines = Split(common::ToLf(text), '\n');
    for (std::size_t n = 1; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        if (line.size() <= 2) continue;
        const std::string where = path + ":" + std::to_string(n + 1) + ": ";
        std::vector<std::string> fields = Split(line, ',');
        if (fields.size() < farm::kDeviceColumnCount) {
            error.text = where + std::to_string(fields.size()) + " fields, a device row needs " +
                         std::to_string(farm::kDeviceColumnCount);
            return false;
        }
        const std::string& hashrate = fields[farm::kColHashrate];
        if (!Trimmed(hashrate).empty() && !IsNumber(hashrate)) {
            error.text = where + "hashrate (column 12) is not a number: '" + hashrate + "'";
            return false;
        }
        if (!IsChipList(fields[farm::kColChipNum])) {
            error.text = where + "chip counts (column 8) are not whole numbers: '" + fields[farm::kColChipNum] + "'";
            return false;
        }
        farm::DeviceRow row;
        for (int c = 0; c < farm::kDeviceColumnCount; ++c) row[c] = std::move(fields[static_cast<std::size_t>(c)]);
        rows.push_back(std::move(row));
    }
    return true;
}

}  // namespace

int CmdClassify(const common::CliCommon& common, const Args& args) {
    std::string file;
    bool json = false;
    bool tsv = false;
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

    farm::ConfigStore config(farm::ConfigStore::DefaultPath(common.config));
    config.LoadProgramStart();
    config.LoadSettings();
    const common::Lang lang = common.langGiven ? common.lang : config.Language();

    std::vector<farm::DeviceRow> rows;
    InputError error;
    if (!ReadDeviceRows(file, rows, error)) {
        std::fprintf(stderr, "%s: %s\n", kName, error.text.c_str());
        return kExitBadInput;
    }
    farm::DeviceTable table;
    for (auto& row : rows) table.AppendRow(std::move(row));

    const std::string stamp = common::StampText(common::SystemClock().LocalNow());
    const farm::ListCounters counts = farm::ClassifyRows(table, config, stamp, false, lang);
    const farm::DeviceTableSnapshot snap = table.Snapshot();
    const std::vector<int> shown(std::begin(kShownColumns), std::end(kShownColumns));
    std::cout << (json ? DeviceListJson(snap, counts) : DeviceListTable(snap, counts, shown, lang, StdoutLayout(tsv)));
    return 0;
}

}  // namespace rigvane_cli
