/*
 * Parses the all-devices list into position entries, each starting offline. Line endings are first
 * normalised to LF, the title line is skipped, and each remaining line is split at commas. Only
 * lines with an address field are kept.
 */
#include "farm/ops/position_table.h"

#include "common/text_codec.h"
#include "farm/ops/ops_text.h"

namespace farm_ops {

PositionTable ParsePositionList(std::string_view text) {
    PositionTable table;
    const std::string lf = common::ToLf(text);
    std::size_t start = lf.find('\n');
    // Without any newline the text is the title line alone, so the table stays empty.
    if (start == std::string::npos) return table;  // the title line alone
    ++start;
    // The cap counts entries kept, so skipped short lines do not use it up.
    while (start < lf.size() && table.size() < kMaxPositionEntries) {
        std::size_t end = lf.find('\n', start);
        if (end == std::string::npos) end = lf.size();
        const std::string_view line = std::string_view(lf).substr(start, end - start);
        start = end + 1;
        // Lines of up to two characters, such as "," or a bare CR-free "ab", are skipped before
        // splitting.
        if (line.size() <= 2) continue;
        const std::vector<std::string> fields = SplitText(line, ',');
        if (fields.size() < 2) continue;
        PositionEntry entry;
        entry.ip = fields[1];
        if (fields.size() > 5) entry.mac = fields[5];
        if (fields.size() > 6) entry.position = fields[6];
        table.push_back(std::move(entry));
    }
    return table;
}

PositionTable LoadPositionList(const std::string& path) {
    std::string text;
    // A missing or unreadable file gives an empty table, the same as a list with no devices.
    if (!common::ReadTextFile(path, text)) return {};
    return ParsePositionList(text);
}

}  // namespace farm_ops
