#pragma once
// A log line of the station as the core words it: its text, its format in the pane, and
// whether it is also copied to log.txt. Report handlers return these so that tests and
// fuzzers read them without a pane.
#include <string>
#include <vector>

#include "common/log_sink.h"
#include "common/strings.h"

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

using common::Format;

}  // namespace station
