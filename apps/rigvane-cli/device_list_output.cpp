/*
 * Renders a device-table snapshot as JSON, as CSV, or as a table that is aligned and coloured on a
 * terminal and tab-separated elsewhere. Each renderer walks snap.rows and looks up cell
 * backgrounds in snap.styles, which is keyed by row and column. PrintDeviceList chooses the
 * renderer from the ListFormat and writes the result to standard output. Device texts are escaped
 * for a terminal or made valid UTF-8 for JSON, because boards send arbitrary bytes. The counts
 * line ends the table, fills the JSON's counts object, or goes to standard error for CSV.
 */
#include "apps/rigvane-cli/device_list_output.h"

#include <json/json.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "common/csv.h"
#include "common/display_width.h"
#include "common/safe_text.h"
#include "farm/core/device_row.h"

namespace rigvane_cli {

namespace {

// A device's texts (an error file, a name) may hold line breaks, tabs or escape sequences; in
// the table they would split the row or drive the terminal.
std::string TableCell(const std::string& text) { return common::TerminalText(text); }

const char* BackgroundHeading(common::Lang lang) { return lang == common::Lang::En ? "Background" : "背景色"; }

}  // namespace

// Red and green get names; any other colour prints as #rrggbb, so {255,128,0} gives "#ff8000".
// Eight bytes hold the '#', the six digits and the terminator.
std::string ColourName(const farm::Rgb& rgb) {
    if (rgb == farm::kRed) return "red";
    if (rgb == farm::kGreen) return "green";
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", rgb.r, rgb.g, rgb.b);
    return buf;
}

// The styles are ordered with row first, so lower_bound({row, 0}) finds the row's first styled
// cell and the loop stops once the row changes. The result reads like "3=red 7=#ff8000", or "" for
// a row with no styles.
std::string RowBackgrounds(const farm::DeviceTableSnapshot& snap, int row) {
    std::string bg;
    for (auto it = snap.styles.lower_bound({row, 0}); it != snap.styles.end() && it->first.row == row; ++it) {
        if (!bg.empty()) bg += " ";
        bg += std::to_string(it->first.column) + "=" + ColourName(it->second.background);
    }
    return bg;
}

// The document is {"rows":[{"cells":[...],"bg":{"3":"red"}}],"counts":{...}} on a single line with
// a newline at the end.
std::string DeviceListJson(const farm::DeviceTableSnapshot& snap, const farm::ListCounters& counts) {
    Json::Value doc(Json::objectValue);
    Json::Value& rows = doc["rows"] = Json::Value(Json::arrayValue);
    for (std::size_t r = 0; r < snap.rows.size(); ++r) {
        Json::Value row(Json::objectValue);
        Json::Value& cells = row["cells"] = Json::Value(Json::arrayValue);
        // Devices send what bytes they like; a strict JSON reader takes only UTF-8.
        for (const std::string& cell : snap.rows[r].cells) cells.append(common::ValidUtf8(cell));
        Json::Value& bg = row["bg"] = Json::Value(Json::objectValue);
        for (auto it = snap.styles.lower_bound({static_cast<int>(r), 0});
             it != snap.styles.end() && it->first.row == static_cast<int>(r); ++it) {
            bg[std::to_string(it->first.column)] = ColourName(it->second.background);
        }
        rows.append(std::move(row));
    }
    Json::Value& c = doc["counts"];
    c["total"] = counts.total;
    c["normal"] = counts.normal;
    c["low"] = counts.low;
    c["offline"] = counts.offline;

    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, doc) + "\n";
}

// Alignment and colour apply only when TSV was not asked for and standard output is a terminal.
// NO_COLOR set to a non-empty value turns colour off but keeps the alignment.
TableLayout StdoutLayout(bool tsv) {
    TableLayout layout;
    if (tsv || ::isatty(STDOUT_FILENO) != 1) return layout;
    layout.aligned = true;
    const char* noColor = std::getenv("NO_COLOR");
    layout.colour = noColor == nullptr || *noColor == '\0';
    return layout;
}

std::string DeviceListTable(const farm::DeviceTableSnapshot& snap, const farm::ListCounters& counts,
                            const std::vector<int>& columns, common::Lang lang, TableLayout layout) {
    // Rows of texts first: the heading, then the devices, the background list last.
    std::vector<std::vector<std::string>> lines;
    std::vector<std::string> heading;
    for (int c : columns) heading.push_back(farm::ColumnHeader(c, lang));
    heading.push_back(BackgroundHeading(lang));
    lines.push_back(std::move(heading));
    for (std::size_t r = 0; r < snap.rows.size(); ++r) {
        std::vector<std::string> line;
        for (int c : columns) line.push_back(TableCell(snap.rows[r][c]));
        const std::string bg = RowBackgrounds(snap, static_cast<int>(r));
        line.push_back(bg.empty() ? "-" : bg);
        lines.push_back(std::move(line));
    }

    // One extra width for the background column; when the layout is not aligned the widths stay 0
    // and are never read.
    std::vector<std::size_t> widths(columns.size() + 1, 0);
    if (layout.aligned) {
        for (const auto& line : lines) {
            for (std::size_t i = 0; i < line.size(); ++i)
                widths[i] = std::max(widths[i], common::DisplayWidth(line[i]));
        }
    }
    std::string out;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        const auto& line = lines[l];
        for (std::size_t i = 0; i < line.size(); ++i) {
            const bool last = i + 1 == line.size();
            const char* escape = nullptr;
            // Only device lines are coloured, with line l holding device row l-1, and never the
            // background column. Only red and green get an escape; other backgrounds print plain.
            if (layout.colour && l > 0 && !last) {
                auto style = snap.styles.find({static_cast<int>(l - 1), columns[i]});
                if (style != snap.styles.end() && style->second.background == farm::kRed) escape = "\x1b[41m";
                if (style != snap.styles.end() && style->second.background == farm::kGreen) escape = "\x1b[42m";
            }
            out += escape ? escape + line[i] + "\x1b[0m" : line[i];
            if (last) break;
            if (layout.aligned) {
                // Pads to the column's widest display width plus two spaces: a widest cell of 10
                // and a cell of 4 give 8 spaces. The last column is never padded because the loop
                // breaks first.
                out.append(widths[i] - common::DisplayWidth(line[i]) + 2, ' ');
            } else {
                out += '\t';
            }
        }
        out += '\n';
    }
    out += CountsLine(counts, lang) + "\n";
    return out;
}

// Headings pass through CsvField and device cells through CsvTextField, with the background list
// as the final column and CRLF line ends; the counts are not part of this text.
std::string DeviceListCsv(const farm::DeviceTableSnapshot& snap, const std::vector<int>& columns, common::Lang lang) {
    std::string out;
    for (int c : columns) out += common::CsvField(farm::ColumnHeader(c, lang)) + ",";
    out += std::string(BackgroundHeading(lang)) + "\r\n";
    for (std::size_t r = 0; r < snap.rows.size(); ++r) {
        for (int c : columns) out += common::CsvTextField(snap.rows[r][c]) + ",";
        out += common::CsvField(RowBackgrounds(snap, static_cast<int>(r))) + "\r\n";
    }
    return out;
}

std::string CountsLine(const farm::ListCounters& counts, common::Lang lang) {
    const auto labels = farm::CountLabels(counts, lang);
    // Joins the first four labels from CountLabels with single spaces.
    return labels[0] + " " + labels[1] + " " + labels[2] + " " + labels[3];
}

std::vector<int> AllColumns() {
    std::vector<int> columns;
    for (int c = 0; c < farm::kDeviceColumnCount; ++c) columns.push_back(c);
    return columns;
}

void PrintDeviceList(const farm::DeviceTableSnapshot& snap, const farm::ListCounters& counts, ListFormat format,
                     common::Lang lang) {
    switch (format) {
        case ListFormat::Json:
            std::cout << DeviceListJson(snap, counts);
            break;
        case ListFormat::Csv: {
            // Device texts reach a terminal escaped, as the table's do; a pipe or file gets
            // the cells as the devices gave them.
            const std::string csv = DeviceListCsv(snap, AllColumns(), lang);
            // On a terminal the whole CSV is escaped. The counts go to stderr so that standard
            // output holds only the CSV.
            std::cout << (::isatty(STDOUT_FILENO) == 1 ? common::TerminalText(csv, true) : csv);
            std::fprintf(stderr, "%s\n", CountsLine(counts, lang).c_str());
            break;
        }
        case ListFormat::Table:
        case ListFormat::Tsv:
            // Table and Tsv share one renderer; Tsv forces the plain layout of tab-separated,
            // uncoloured cells.
            std::cout << DeviceListTable(snap, counts, AllColumns(), lang, StdoutLayout(format == ListFormat::Tsv));
            break;
    }
    std::cout.flush();
}

}  // namespace rigvane_cli
