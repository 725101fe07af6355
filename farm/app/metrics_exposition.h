#pragma once
// The farm as Prometheus reads it: the rows of the last completed sweep, the ranges it swept
// and the exporter's own figures rendered in the text exposition format (version 0.0.4).
// A pure function, apart from any HTTP serving, so that the text can be checked exactly.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "farm/core/classify.h"
#include "farm/core/config_store.h"
#include "farm/core/device_row.h"

namespace farm_app {

inline constexpr const char* kExpositionContentType = "text/plain; version=0.0.4; charset=utf-8";

struct SweepFigures {
    std::uint64_t sweeps = 0;  // completed
    std::uint64_t errors = 0;  // sweeps that could not start or were cut short
    double lastDurationSeconds = 0;
    double lastCompletionUnixSeconds = 0;
    int devicesFound = 0;
    double intervalSeconds = 0;
    std::uint64_t reprobes = 0;    // addresses read twice within a sweep, all sweeps together
    std::uint64_t recoveries = 0;  // ... answered in full the second time
    double lastCpuSeconds = 0;     // processor time the process spent during the last sweep
    double residentBytes = 0;      // the process's resident memory after it
};

struct MetricsInput {
    bool swept = false;  // false until the first sweep has completed: no miner, no range yet
    std::vector<farm::DeviceRow> rows;
    std::vector<farm::ScanRange> ranges;  // the ranges swept, in order
    farm::ClassifySettings settings;
    int highTemperature = 80;  // HIGHTEMP, °C
    SweepFigures sweep;
};

// A label value as the format needs it: valid UTF-8 (other bytes become U+FFFD) with
// backslash, double quote and line feed escaped.
std::string EscapeLabelValue(std::string_view text);

// The shortest text that reads back as the same double; NaN and the infinities as the format
// spells them.
std::string SampleValue(double value);

std::string RenderExposition(const MetricsInput& input);

}  // namespace farm_app
