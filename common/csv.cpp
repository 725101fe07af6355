/*
 * Escapes text for CSV output and undoes the formula guard on reading. CsvTextField flattens line
 * breaks, adds a leading quote mark when NeedsFormulaGuard says a spreadsheet would evaluate the
 * text, then lets CsvField quote it. CsvCellText strips that mark again.
 */
#include "common/csv.h"

#include "common/c_number.h"

namespace common {
namespace {

constexpr char kTextMark = '\'';

// Full-width '＝', '＋', '－', '＠' (U+FF1D, U+FF0B, U+FF0D, U+FF20): Chinese spreadsheets
// take them as the start of a formula like their ASCII forms.
bool FullWidthFormulaStart(std::string_view text) {
    if (text.size() < 3 || text[0] != '\xEF') return false;
    const std::string_view head = text.substr(0, 3);
    return head == "\xEF\xBC\x9D" || head == "\xEF\xBC\x8B" || head == "\xEF\xBC\x8D" || head == "\xEF\xBC\xA0";
}

}  // namespace

std::string CsvField(std::string_view text) {
    std::string field;
    field.reserve(text.size());
    for (char c : text) {
        if (c != '\0') field += c;
    }
    // Only a comma, quote, CR or LF forces quoting; inner quotes are doubled, so a"b,c becomes
    // "a""b,c".
    if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
    std::string quoted = "\"";
    for (char c : field) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

bool NeedsFormulaGuard(std::string_view text) {
    if (IsRealC(text)) return false;
    // Leading quote marks are skipped too, so "'=1" needs a guard and is written as "''=1";
    // reading strips one mark and gives back "'=1".
    const std::size_t first = text.find_first_not_of(" \t\r\n'");
    if (first == std::string_view::npos) return false;
    const std::string_view rest = text.substr(first);
    const char c = rest[0];
    if (c == '=' || c == '@' || FullWidthFormulaStart(rest)) return true;
    // A sign starts a formula unless what it starts is a number ("-3.00", "' -3", "+5").
    return (c == '+' || c == '-') && !IsRealC(rest);
}

std::string CsvTextField(std::string_view text) {
    std::string cell;
    cell.reserve(text.size() + 1);
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            cell += ' ';
        } else if (c != '\0') {
            cell += c;
        }
    }
    if (NeedsFormulaGuard(cell)) cell.insert(cell.begin(), kTextMark);
    return CsvField(cell);
}

std::string CsvCellText(std::string_view cell) {
    // A mark is stripped only when the rest needs a guard, so a cell such as "'abc", which no
    // guarded write produced, stays as it is.
    if (!cell.empty() && cell[0] == kTextMark && NeedsFormulaGuard(cell.substr(1))) return std::string(cell.substr(1));
    return std::string(cell);
}

}  // namespace common
