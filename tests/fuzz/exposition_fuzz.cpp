// The exporter's exposition over rows whose cells came from the network: whatever the cells
// hold, every line is a comment or one well-formed sample, so that no miner can forge, break
// or hide another's series.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "farm/app/metrics_exposition.h"

namespace {

// Letters, '_' and ':' may appear anywhere, and digits are allowed only after the first character.
bool NameChar(char c, bool first) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || (!first && c >= '0' && c <= '9');
}

bool Value(std::string_view v) {
    if (v == "NaN" || v == "+Inf" || v == "-Inf") return true;
    // Without this check an empty value would pass, because strtod leaves end at the start, which
    // is also the end of an empty text.
    if (v.empty()) return false;
    const std::string text(v);
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    // The whole text must be a number: "1.5" passes, while "1.5x" stops at x and fails.
    return end == text.c_str() + text.size();
}

// Accepts a name, an optional {label="value",...} set, exactly one space, then a value. So "x 1
// 123" fails, because "1 123" is not a single number.
bool SampleLine(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && NameChar(line[i], i == 0)) ++i;
    if (i == 0) return false;
    if (i < line.size() && line[i] == '{') {
        ++i;
        for (;;) {
            const std::size_t start = i;
            while (i < line.size() && NameChar(line[i], i == start) && line[i] != ':') ++i;
            if (i == start || i + 1 >= line.size() || line[i] != '=' || line[i + 1] != '"') return false;
            i += 2;
            while (i < line.size() && line[i] != '"') {
                // Only \\, \" and \n are accepted escapes. Skipping the escaped character keeps \"
                // from ending the value.
                if (line[i] == '\\') {
                    if (i + 1 >= line.size() || (line[i + 1] != '\\' && line[i + 1] != '"' && line[i + 1] != 'n')) {
                        return false;
                    }
                    ++i;
                }
                ++i;
            }
            // The label value's quote was never closed.
            if (i >= line.size()) return false;
            ++i;
            if (i < line.size() && line[i] == ',') {
                ++i;
                continue;
            }
            if (i < line.size() && line[i] == '}') {
                ++i;
                break;
            }
            return false;
        }
    }
    if (i >= line.size() || line[i] != ' ') return false;
    return Value(line.substr(i + 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Cells are separated by 0x1F, rows by 0x1E.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    farm_app::MetricsInput in;
    in.swept = true;
    // The range label holds a quote and a newline, so escaping in labels is exercised on every
    // input.
    in.ranges = {{"10.0.0.1-254", "Room \"1\"\n", true}};
    farm::DeviceRow row;
    int cell = 0;
    for (char c : input) {
        if (c == '\x1e') {
            in.rows.push_back(row);
            row = {};
            cell = 0;
        } else if (c == '\x1f') {
            // Cell indices wrap, so extra 0x1F separators fold back onto cell 0 instead of running
            // past the row.
            cell = (cell + 1) % farm::kDeviceColumnCount;
        } else {
            row[cell] += c;
        }
    }
    // The last row is added even without a trailing 0x1E, so empty input still renders one empty
    // row.
    in.rows.push_back(row);
    const std::string text = farm_app::RenderExposition(in);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) std::abort();  // every line ends with a line feed
        const std::string_view line(text.data() + start, end - start);
        // Besides samples, only "# HELP " and "# TYPE " comment lines are allowed.
        if (!(line.rfind("# HELP ", 0) == 0 || line.rfind("# TYPE ", 0) == 0) && !SampleLine(line)) std::abort();
        start = end + 1;
    }
    return 0;
}
