#pragma once
// The History view's chart: the farm's hashrate and its normal / low hashrate / offline counts
// over the recorded scans, or one miner's hashrate at its recorded changes. Times on the x axis
// are local; a series' points are (milliseconds since the epoch, value).
#include <QChart>
#include <vector>

#include "common/language.h"
#include "farm/history/history_records.h"

namespace farm_ui {

// Object names of the series, for whoever looks for one.
inline constexpr const char* kHashrateSeries = "hashrateSeries";
inline constexpr const char* kNormalSeries = "normalSeries";
inline constexpr const char* kLowSeries = "lowSeries";
inline constexpr const char* kOfflineSeries = "offlineSeries";

// Replaces the chart's series and axes. The time axis ends at `until` and starts at `since`,
// or shortly before the first point when the history is younger than the period (seconds).
void ShowFarmChart(QChart& chart, const std::vector<farm_history::ScanRecord>& scans, std::int64_t since,
                   std::int64_t until, common::Lang lang);
void ShowMinerChart(QChart& chart, const std::vector<farm_history::MinerEvent>& events, std::int64_t since,
                    std::int64_t until, common::Lang lang);

}  // namespace farm_ui
