#include "common/csv.h"

#include "common/c_number.h"

namespace common {

std::string CsvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

namespace {

bool FormulaStart(std::string_view text) {
    return !text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@');
}

}  // namespace

std::string CsvTextField(std::string_view text) {
    std::string cell;
    cell.reserve(text.size() + 1);
    for (char c : text) {
        if (c != '\0') cell += c;
    }
    if (FormulaStart(cell) && !IsRealC(cell)) cell.insert(cell.begin(), '\'');
    return CsvField(cell);
}

std::string CsvCellText(std::string_view cell) {
    if (cell.size() >= 2 && cell[0] == '\'' && FormulaStart(cell.substr(1))) return std::string(cell.substr(1));
    return std::string(cell);
}

}  // namespace common
