#pragma once
// A log line of the station as the core words it: its text, its format in the pane, and
// whether it is also copied to log.txt. Report handlers return these so that tests and
// fuzzers read them without a pane.
#include <cstdio>
#include <string>
#include <vector>

#include "common/log_sink.h"

namespace station {

struct StationLine {
    std::string text;
    common::LineFormat format = common::LineFormat::Default;
    bool toFile = false;
    bool operator==(const StationLine&) const = default;
};
using StationLines = std::vector<StationLine>;

inline void Emit(common::StationLogSink& log, const StationLines& lines) {
    for (const auto& l : lines) log.Append(l.text, l.format, l.toFile);
}

// printf into a std::string, "C" formatting of the caller's literal.
template <typename... Args>
std::string Printf(const char* format, Args... args) {
    int n = std::snprintf(nullptr, 0, format, args...);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) std::snprintf(text.data(), text.size() + 1, format, args...);
    return text;
}

}  // namespace station
