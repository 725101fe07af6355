#include "farm/ops/list_file.h"

#include <charconv>

#include "farm/core/classify.h"
#include "farm/ops/ops_text.h"

namespace farm_ops {
namespace {

constexpr char kTextMark = '\'';

bool KeepsTextMark(std::size_t column) { return column == farm::kColMac || column == farm::kColQrInfo; }

// Every column but the two that carry the text mark is guarded: the row number and the IP are
// the program's own after a scan, but an imported list brings them from a file as they stood.
bool Guarded(std::size_t column) { return !KeepsTextMark(column); }

// A text a spreadsheet would evaluate, or one that would look like a guarded one: any number
// of "'" followed by "=", "+", "-" or "@". Guarding the second kind too keeps the round trip
// exact, since reading takes exactly one "'" off.
bool NeedsGuard(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kTextMark);
    if (first == std::string_view::npos) return false;
    const char c = text[first];
    return c == '=' || c == '+' || c == '-' || c == '@';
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
    std::string field;
    if (guard && NeedsGuard(text)) field += kTextMark;
    field += text;
    if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
    std::string quoted = "\"";
    for (char c : field) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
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
    std::size_t pos = 0;
    bool title = true;
    while (pos < text.size()) {
        const std::size_t start = pos;
        std::vector<std::string> fields(1);
        bool quoted = false;    // inside a quoted field
        bool wasQuoted = false; // the current field began with a quote
        while (pos < text.size()) {
            const char c = text[pos];
            if (quoted) {
                ++pos;
                if (c != '"') {
                    fields.back() += c;
                } else if (pos < text.size() && text[pos] == '"') {
                    fields.back() += '"';
                    ++pos;
                } else {
                    quoted = false;
                }
                continue;
            }
            if (c == '\r' || c == '\n') break;
            ++pos;
            if (c == ',') {
                fields.emplace_back();
                wasQuoted = false;
            } else if (c == '"' && fields.back().empty() && !wasQuoted) {
                quoted = wasQuoted = true;
            } else {
                fields.back() += c;
            }
        }
        const std::size_t length = pos - start;
        if (pos < text.size() && text[pos] == '\r') ++pos;
        if (pos < text.size() && text[pos] == '\n') ++pos;
        if (title || length <= 2) {
            title = false;
            continue;
        }
        for (std::size_t f = 0; f < fields.size(); ++f) {
            std::string& field = fields[f];
            if (!KeepsTextMark(f) && !field.empty() && field.front() == kTextMark && NeedsGuard(field)) {
                field.erase(0, 1);
            }
        }
        records.push_back(std::move(fields));
    }
    return records;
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
