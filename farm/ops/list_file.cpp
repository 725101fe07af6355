#include "farm/ops/list_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "common/csv.h"
#include "common/text_codec.h"
#include "farm/core/classify.h"
#include "farm/core/device_list_csv.h"
#include "farm/ops/ops_text.h"

namespace farm_ops {
namespace {

constexpr char kTextMark = '\'';

bool KeepsTextMark(std::size_t column) { return column == farm::kColMac || column == farm::kColQrInfo; }

// Every column but the two that carry the text mark is guarded: the row number and the IP are
// the program's own after a scan, but an imported list brings them from a file as they stood.
bool Guarded(std::size_t column) { return !KeepsTextMark(column); }

// One line's fields. A quoted field that does not close on its own line was written before
// fields were quoted (an old list whose cell merely begins with '"'): the line is then read as
// the plain format, split at every comma, so that it cannot swallow the rows after it.
std::vector<std::string> LineFields(std::string_view line) {
    std::vector<std::string> fields(1);
    bool quoted = false;     // inside a quoted field
    bool wasQuoted = false;  // the current field began with a quote
    const auto add = [&fields](char c) {
        if (fields.back().size() < kMaxListFieldBytes) fields.back() += c;
    };
    for (std::size_t pos = 0; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (quoted) {
            if (c != '"') {
                add(c);
            } else if (pos + 1 < line.size() && line[pos + 1] == '"') {
                add('"');
                ++pos;
            } else {
                quoted = false;
            }
        } else if (c == ',') {
            if (fields.size() >= kMaxListFields) break;  // what lies beyond every column is dropped
            fields.emplace_back();
            wasQuoted = false;
        } else if (c == '"' && fields.back().empty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else {
            add(c);
        }
    }
    if (!quoted) return fields;
    std::vector<std::string> plain(1);
    for (char c : line) {
        if (c != ',') {
            if (plain.back().size() < kMaxListFieldBytes) plain.back() += c;
        } else if (plain.size() < kMaxListFields) {
            plain.emplace_back();
        } else {
            break;
        }
    }
    return plain;
}

std::string Hundredths(double value) {
    char buf[400];  // the largest double written out in full
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    if (ec != std::errc()) return "0.00";
    return std::string(buf, end);
}

}  // namespace

std::string ListTitleLine() {
    std::string line;
    for (const farm::DeviceColumnInfo& c : farm::kDeviceColumns) {
        line += c.header.cn;
        line += ',';
    }
    return line + "SN,";
}

ListCells ListCellsOf(const farm::DeviceRow& row) {
    ListCells cells;
    for (std::size_t c = 0; c < cells.size(); ++c) {
        std::string text(common::Trim(row.cells[c], "\r\n"));
        // A cell never spans lines (a reader would take the rest for a new row), and no NUL
        // reaches a file.
        for (char& ch : text) {
            if (ch == '\r' || ch == '\n') ch = ' ';
        }
        std::erase(text, '\0');
        if (KeepsTextMark(c) && (text.empty() || text.front() != kTextMark)) text.insert(text.begin(), kTextMark);
        cells[c] = std::move(text);
    }
    cells[farm::kColHashrate] = Hundredths(farm::RowHashrate(cells[farm::kColHashrate]));
    std::string& model = cells[farm::kColDevType];
    if (model.find("E1") != std::string::npos) {
        model = "QV-P1";
    } else if (model.find("U1") != std::string::npos) {
        model = "ZR-F1";
    }
    return cells;
}

std::string ListField(std::string_view text, bool guard) {
    return guard ? common::CsvTextField(text) : common::CsvField(text);
}

std::string ListLine(const ListCells& cells, const std::string& serial) {
    std::string line;
    for (std::size_t c = 0; c < cells.size(); ++c) {
        line += ListField(cells[c], Guarded(c));
        line += ',';
    }
    line += ListField(serial, false);
    return line + ",";
}

std::vector<std::vector<std::string>> ListRecords(std::string_view text) {
    std::vector<std::vector<std::string>> records;
    bool title = true;
    while (!text.empty() && records.size() < kMaxListRecords) {
        const std::size_t end = std::min(text.find_first_of("\r\n"), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end);
        if (!text.empty() && text.front() == '\r') text.remove_prefix(1);
        if (!text.empty() && text.front() == '\n') text.remove_prefix(1);
        if (title || line.size() <= 2) {
            title = false;
            continue;
        }
        std::vector<std::string> fields = LineFields(line);
        for (std::size_t f = 0; f < fields.size(); ++f) {
            if (!KeepsTextMark(f)) fields[f] = common::CsvCellText(fields[f]);
        }
        records.push_back(std::move(fields));
    }
    return records;
}

bool ReadListFile(const std::string& path, std::string& text, std::string& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "not a regular file";
        return false;
    }
    if (static_cast<unsigned long long>(st.st_size) > farm::kMaxDeviceListBytes) {
        error = "longer than " + std::to_string(farm::kMaxDeviceListBytes) + " bytes";
        return false;
    }
    if (!common::ReadTextFile(path, text)) {
        error = "cannot be read";
        return false;
    }
    return true;
}

std::vector<farm::DeviceRow> ListRows(std::string_view text) {
    std::vector<farm::DeviceRow> rows;
    for (const std::vector<std::string>& fields : ListRecords(text)) {
        farm::DeviceRow row;
        for (std::size_t c = 0; c < row.cells.size() && c < fields.size(); ++c) row.cells[c] = fields[c];
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace farm_ops
