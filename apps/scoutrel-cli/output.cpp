/*
 * Prints rows of strings in one of three shapes chosen by TakeFormatOption: a space-aligned table,
 * CSV, or a JSON array of objects keyed by the titles. Table and CSV cells from boards pass
 * through TerminalText first, and JSON strings are built by JsonQuoted. Table alignment counts
 * terminal columns with DisplayWidth rather than bytes, so Chinese titles and cells line up.
 */
#include "apps/scoutrel-cli/output.h"

#include <algorithm>

#include "common/csv.h"
#include "common/safe_text.h"

namespace scoutrel_cli {

namespace {

// Columns on a terminal: wide (CJK) characters take two.
std::size_t DisplayWidth(const std::string& text) {
    // Steps by the UTF-8 lead byte: below 0x80 one byte, below 0xE0 two, below 0xF0 three,
    // otherwise four. Sequences of three or four bytes count as two columns. For example, '设备'
    // (two 3-byte characters) has width 4, and 'é' (2 bytes) has width 1.
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        width += len >= 3 ? 2 : 1;
        i += len;
    }
    return width;
}

}  // namespace

// Leaves format untouched and returns false for any other argument, which the caller treats as
// unknown.
bool TakeFormatOption(const std::string& arg, OutputFormat& format) {
    if (arg == "--csv") {
        format = OutputFormat::Csv;
    } else if (arg == "--json") {
        format = OutputFormat::Json;
    } else {
        return false;
    }
    return true;
}

std::string JsonQuoted(const std::string& raw) {
    const std::string text = common::ValidUtf8(raw);
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\u%04x", c);
                    out += esc;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

void PrintRows(std::FILE* out, OutputFormat format, const std::vector<std::string>& titles,
               const std::vector<std::vector<std::string>>& rows) {
    if (format == OutputFormat::Csv) {
        auto line = [&](const std::vector<std::string>& cells) {
            for (std::size_t i = 0; i < cells.size(); ++i) {
                // Titles go through CsvField only, while row cells below take TerminalText and
                // then CsvTextField.
                std::fprintf(out, "%s%s", i ? "," : "", common::CsvField(cells[i]).c_str());
            }
            std::fprintf(out, "\n");
        };
        line(titles);
        for (const auto& r : rows) {
            std::vector<std::string> cells;
            // Board texts never drive the terminal the CSV is shown on, nor split a row.
            for (const std::string& cell : r) cells.push_back(common::CsvTextField(common::TerminalText(cell)));
            for (std::size_t i = 0; i < cells.size(); ++i) std::fprintf(out, "%s%s", i ? "," : "", cells[i].c_str());
            std::fprintf(out, "\n");
        }
        return;
    }
    if (format == OutputFormat::Json) {
        std::fprintf(out, "[");
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // Each object starts on its own line, with a comma before every object but the first.
            std::fprintf(out, "%s\n  {", r ? "," : "");
            // Pairs stop at the shorter of titles and row, so extra cells are dropped.
            for (std::size_t i = 0; i < titles.size() && i < rows[r].size(); ++i) {
                std::fprintf(out, "%s%s: %s", i ? ", " : "", JsonQuoted(titles[i]).c_str(),
                             JsonQuoted(rows[r][i]).c_str());
            }
            std::fprintf(out, "}");
        }
        // The closing bracket gets its own line only when there were rows, so an empty list prints
        // '[]'.
        std::fprintf(out, "%s]\n", rows.empty() ? "" : "\n");
        return;
    }
    // Each column is as wide as the widest of its title and its cleaned cells; cells beyond the
    // title count are ignored.
    std::vector<std::size_t> widths(titles.size(), 0);
    for (std::size_t i = 0; i < titles.size(); ++i) widths[i] = DisplayWidth(titles[i]);
    for (const auto& r : rows) {
        for (std::size_t i = 0; i < r.size() && i < widths.size(); ++i) {
            widths[i] = std::max(widths[i], DisplayWidth(common::TerminalText(r[i])));
        }
    }
    auto line = [&](const std::vector<std::string>& cells) {
        std::string text;
        for (std::size_t i = 0; i < cells.size() && i < widths.size(); ++i) {
            text += cells[i];
            // The padding is the gap to the column width plus two spaces, and the last cell gets
            // none; with column width 4, 'IP' is followed by 4 spaces.
            if (i + 1 < cells.size()) text += std::string(widths[i] - DisplayWidth(cells[i]) + 2, ' ');
        }
        std::fprintf(out, "%s\n", text.c_str());
    };
    line(titles);
    for (const auto& r : rows) {
        std::vector<std::string> cells;
        for (const std::string& cell : r) cells.push_back(common::TerminalText(cell));
        line(cells);
    }
}

}  // namespace scoutrel_cli
