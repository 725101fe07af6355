#pragma once
// The numbers of one listed miner, read back from the cells of its row: what a monitoring
// system charts and alerts on. The row is the device store, so the cells are the source; a
// cell that holds no number gives no figure rather than a made-up zero.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "farm/core/classify.h"
#include "farm/core/device_row.h"

namespace farm_app {

struct ChainFigures {
    // The chain's position from 1, which tells the miner's chains apart, and its number as
    // the miner reports it (else the position): a miner may report one number twice.
    std::string position;
    std::string chain;
    std::optional<double> chips;
    std::optional<double> pll;
    std::optional<double> hardwareErrorRatio;  // 0..1
    std::optional<double> rejectRatio;         // 0..1
    std::optional<double> hashrate;            // hashes per second, the chain's average
};

enum class AgingState { None, Aging, AgingHealthy, Failed, Passed };

struct MinerFigures {
    bool up = false;   // hashing (a miner of unknown model is not, though the list counts it normal)
    bool low = false;  // below its model's floor
    farm::RowClass rowClass = farm::RowClass::Offline;
    AgingState aging = AgingState::None;
    double hashrate = 0;               // hashes per second, the average of its chains
    std::optional<double> hashrate5s;  // hashes per second over the last 5 s
    double floor = 0;                  // hashes per second; 0 never marks a miner low
    std::optional<double> chainCount;
    std::vector<ChainFigures> chains;
    std::vector<double> temperatures;  // °C, in the order the miner reports them
    std::optional<double> voltage;     // volts, present
    std::optional<double> voltageSet;  // volts
    std::optional<double> powerWatts;
    std::optional<double> runningSeconds;
};

// Every blank-separated leading number of `text`, in order ("57 57 57", "75.0 76.5 ").
std::vector<double> NumbersOf(std::string_view text);

// Seconds of a running-time cell ("%dS" ... "%dD%02dH%02dM%02dS"); none for any other text.
std::optional<double> RunningSecondsOf(std::string_view column4);

// The aging-state cell in either language.
AgingState AgingStateOf(std::string_view column3);

// GH/s of a cell to hashes per second, whole.
double HashesPerSecond(double gigahashes);

// MH/s as the miner reports it to hashes per second, whole.
double HashesPerSecondOfMegahashes(double megahashes);

// The row's class as the classification of a scan with the error analysis gives it: a miner of
// unknown model counts as normal, as in the list counters.
MinerFigures FiguresOf(const farm::DeviceRow& row, const farm::ClassifySettings& settings);

}  // namespace farm_app
