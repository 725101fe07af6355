#include "farm/core/device_search.h"

#include <regex>

namespace farm {

SearchResult SearchDeviceTable(const DeviceTable& table, const std::string& text) {
    SearchResult result;
    if (text.empty()) {
        result.outcome = SearchOutcome::EmptyText;
        return result;
    }
    // icase rather than lower-casing the expression: lower case would turn \D, \S, \W and \B
    // into their opposites.
    std::regex expression;
    try {
        expression = std::regex(text, std::regex::ECMAScript | std::regex::icase);
    } catch (const std::regex_error& e) {
        result.outcome = SearchOutcome::InvalidExpression;
        result.error = e.what();
        return result;
    }
    try {
        table.Read([&](const std::vector<DeviceRow>& rows) {
            for (std::size_t r = 0; r < rows.size(); ++r) {
                for (int c = 0; c < kDeviceColumnCount; ++c) {
                    if (std::regex_search(rows[r][c], expression)) {
                        result.outcome = SearchOutcome::Found;
                        result.row = static_cast<int>(r);
                        result.column = c;
                        return;
                    }
                }
            }
        });
    } catch (const std::regex_error& e) {
        // Matching itself can give up (complexity or stack limits on pathological input).
        result = {};
        result.outcome = SearchOutcome::InvalidExpression;
        result.error = e.what();
    }
    return result;
}

}  // namespace farm
