/*
 * Renders the exporter's state as Prometheus text: each miner row becomes samples in a series of
 * gauge families labelled by address, MAC, model, name and matched range, and each row is also
 * counted into its range and into the farm totals. Writer appends a family's HELP and TYPE lines
 * and then its samples, so a family's samples must follow its Family call. Rows are read only when
 * input.swept is set; before that the miner and range families are written as headers without
 * samples, while the sweep counters and settings still get theirs.
 */
#include "farm/app/metrics_exposition.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <set>

#include "common/safe_text.h"
#include "farm/app/miner_figures.h"
#include "farm/core/scan_ranges.h"

namespace farm_app {
namespace {

// Points into input.rows, which must outlive the vector of miners built in RenderExposition.
struct Miner {
    std::string labels;  // ip="...",mac="...",... without braces
    const farm::DeviceRow* row;
    MinerFigures figures;
};

// Counts for one range, labelled by range and remark; normal, low and offline always add up to
// listed, since Count raises exactly one of them.
struct RangeCounts {
    std::string labels;
    int listed = 0;
    int normal = 0;
    int low = 0;
    int offline = 0;
};

class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}

    // The name is kept so each following Sample line can start with it.
    void Family(const char* name, const char* type, const char* help) {
        name_ = name;
        out_ += "# HELP ";
        out_ += name;
        out_ += ' ';
        out_ += help;
        out_ += "\n# TYPE ";
        out_ += name;
        out_ += ' ';
        out_ += type;
        out_ += '\n';
    }

    // A sample without labels is written bare, as in rigvane_sweeps_total 3, with no empty braces.
    void Sample(std::string_view labels, double value) {
        out_ += name_;
        if (!labels.empty()) {
            out_ += '{';
            out_ += labels;
            out_ += '}';
        }
        out_ += ' ';
        out_ += SampleValue(value);
        out_ += '\n';
    }

private:
    std::string& out_;
    std::string name_;
};

// Appends name="value" with the value escaped, after a comma when labels already hold one; adding
// ip then mac gives ip="a",mac="b".
void AddLabel(std::string& labels, const char* name, std::string_view value) {
    if (!labels.empty()) labels += ',';
    labels += name;
    labels += "=\"";
    labels += EscapeLabelValue(value);
    labels += '"';
}

// Takes the labels by value, so the caller's set stays as it was and each sample extends its own
// copy.
std::string With(std::string labels, const char* name, std::string_view value) {
    AddLabel(labels, name, value);
    return labels;
}

// The first swept range that holds the address; -1 for none.
int RangeOf(const std::string& ip, const std::vector<farm::RangeBounds>& bounds) {
    // Splits at the last dot: the text before it must equal a range's network and the text after
    // it must parse as a number within first..last; for an address ending in .40 the host is 40.
    const std::size_t dot = ip.rfind('.');
    if (dot == std::string::npos) return -1;
    const std::string_view network = std::string_view(ip).substr(0, dot);
    int host = -1;
    const std::string_view hostText = std::string_view(ip).substr(dot + 1);
    if (std::from_chars(hostText.data(), hostText.data() + hostText.size(), host).ec != std::errc{}) return -1;
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        if (bounds[i].network == network && host >= bounds[i].first && host <= bounds[i].last) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// A value outside the switch falls back to none.
const char* AgingStateName(AgingState state) {
    switch (state) {
        case AgingState::None:
            return "none";
        case AgingState::Aging:
            return "aging_abnormal";
        case AgingState::AgingHealthy:
            return "aging";
        case AgingState::Failed:
            return "failed";
        case AgingState::Passed:
            return "passed";
    }
    return "none";
}

// All five states in the order the aging family writes them, so each miner gets one sample per
// state and only the state it is in carries 1.
constexpr AgingState kAgingStates[] = {AgingState::None, AgingState::Aging, AgingState::AgingHealthy,
                                       AgingState::Failed, AgingState::Passed};

// A value function that returns no number leaves that miner out of the family instead of writing a
// zero.
void PerMiner(Writer& w, const std::vector<Miner>& miners, const char* name, const char* help,
              const std::function<std::optional<double>(const Miner&)>& value) {
    w.Family(name, "gauge", help);
    for (const Miner& m : miners) {
        if (auto v = value(m)) w.Sample(m.labels, *v);
    }
}

// member points to one optional field of ChainFigures; chains lacking that figure get no sample,
// and each sample adds chain (the position) and pga labels to the miner's own.
void PerChain(Writer& w, const std::vector<Miner>& miners, const char* name, const char* help,
              std::optional<double> ChainFigures::*member) {
    w.Family(name, "gauge", help);
    for (const Miner& m : miners) {
        for (const ChainFigures& c : m.figures.chains) {
            if (c.*member) w.Sample(With(With(m.labels, "chain", c.position), "pga", c.chain), *(c.*member));
        }
    }
}

void RenderMiners(Writer& w, const std::vector<Miner>& miners) {
    // Version, algorithm and power type ride on one info sample of value 1 instead of on every
    // series.
    w.Family("rigvane_miner_info", "gauge", "Listed miner with its version, algorithm and power supply; always 1.");
    for (const Miner& m : miners) {
        std::string labels = With(m.labels, "version", (*m.row)[farm::kColVersion]);
        AddLabel(labels, "algorithm", (*m.row)[farm::kColAlgorithm]);
        AddLabel(labels, "power_type", (*m.row)[farm::kColPower]);
        w.Sample(labels, 1);
    }
    PerMiner(w, miners, "rigvane_miner_up", "1 when the miner hashes, 0 when it is listed without hashrate.",
             [](const Miner& m) { return m.figures.up ? 1.0 : 0.0; });
    PerMiner(w, miners, "rigvane_miner_low_hashrate", "1 when the miner hashes below its model's floor.",
             [](const Miner& m) { return m.figures.low ? 1.0 : 0.0; });
    w.Family("rigvane_miner_aging_state", "gauge", "Burn-in state of the miner: 1 for the state it is in.");
    for (const Miner& m : miners) {
        for (AgingState s : kAgingStates) {
            w.Sample(With(m.labels, "state", AgingStateName(s)), m.figures.aging == s ? 1 : 0);
        }
    }
    PerMiner(w, miners, "rigvane_miner_hashrate_hashes_per_second", "Average hashrate of all chains.",
             [](const Miner& m) { return m.figures.hashrate; });
    PerMiner(w, miners, "rigvane_miner_hashrate_5s_hashes_per_second", "Hashrate over the last 5 seconds.",
             [](const Miner& m) { return m.figures.hashrate5s; });
    PerMiner(w, miners, "rigvane_miner_hashrate_floor_hashes_per_second",
             "Hashrate floor of the miner's model from the settings; 0 marks no miner low.",
             [](const Miner& m) { return m.figures.floor; });
    PerMiner(w, miners, "rigvane_miner_chains", "Hash boards (chains) the miner reports.",
             [](const Miner& m) { return m.figures.chainCount; });
    PerChain(w, miners, "rigvane_miner_chain_hashrate_hashes_per_second", "Average hashrate of the chain.",
             &ChainFigures::hashrate);
    PerChain(w, miners, "rigvane_miner_chain_chips", "ASICs the chain reports.", &ChainFigures::chips);
    PerChain(w, miners, "rigvane_miner_chain_pll", "PLL (frequency) setting of the chain.", &ChainFigures::pll);
    PerChain(w, miners, "rigvane_miner_chain_hardware_error_ratio", "Hardware errors per received nonce.",
             &ChainFigures::hardwareErrorRatio);
    PerChain(w, miners, "rigvane_miner_chain_reject_ratio", "Rejected shares per submitted share.",
             &ChainFigures::rejectRatio);
    w.Family("rigvane_miner_temperature_celsius", "gauge", "Temperatures the miner reports, by sensor position.");
    for (const Miner& m : miners) {
        // Sensors are numbered from 1 by their place in the list.
        for (std::size_t i = 0; i < m.figures.temperatures.size(); ++i) {
            w.Sample(With(m.labels, "sensor", std::to_string(i + 1)), m.figures.temperatures[i]);
        }
    }
    PerMiner(w, miners, "rigvane_miner_voltage_volts", "Present hash-board voltage.",
             [](const Miner& m) { return m.figures.voltage; });
    PerMiner(w, miners, "rigvane_miner_voltage_set_volts", "Set hash-board voltage.",
             [](const Miner& m) { return m.figures.voltageSet; });
    PerMiner(w, miners, "rigvane_miner_power_watts", "Power consumption the miner reports.",
             [](const Miner& m) { return m.figures.powerWatts; });
    PerMiner(w, miners, "rigvane_miner_running_seconds", "Time since the miner program started.",
             [](const Miner& m) { return m.figures.runningSeconds; });
}

// Every row counts as listed and in one class; any class other than Offline or Low counts as
// normal.
void Count(RangeCounts& c, const MinerFigures& f) {
    ++c.listed;
    if (f.rowClass == farm::RowClass::Offline) {
        ++c.offline;
    } else if (f.rowClass == farm::RowClass::Low) {
        ++c.low;
    } else {
        ++c.normal;
    }
}

void RenderCounts(Writer& w, const char* listedName, const char* listedHelp, const char* stateName,
                  const char* stateHelp, const std::vector<RangeCounts>& counts) {
    w.Family(listedName, "gauge", listedHelp);
    for (const RangeCounts& c : counts) w.Sample(c.labels, c.listed);
    w.Family(stateName, "gauge", stateHelp);
    // Every range gets all three state samples, zeros included.
    for (const RangeCounts& c : counts) {
        w.Sample(With(c.labels, "state", "normal"), c.normal);
        w.Sample(With(c.labels, "state", "low"), c.low);
        w.Sample(With(c.labels, "state", "offline"), c.offline);
    }
}

}  // namespace

// Makes the text valid UTF-8 first, then escapes byte by byte; only ASCII bytes are replaced, so
// multi-byte sequences pass through unchanged.
std::string EscapeLabelValue(std::string_view text) {
    const std::string valid = common::ValidUtf8(text);
    std::string out;
    out.reserve(valid.size());
    for (char c : valid) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string SampleValue(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    char buf[64];
    // Whole numbers (counts, hashes per second) are written out in full, as people read them.
    constexpr double kExactWhole = 9007199254740992.0;  // 2^53
    // Whole values below 2^53 in magnitude go through long long, so 1.5e9 prints as 1500000000
    // rather than 1.5e+09; others take to_chars' shortest round-trip form, such as 0.25.
    if (value == std::floor(value) && std::fabs(value) < kExactWhole) {
        const auto result = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value));
        return std::string(buf, result.ptr);
    }
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, result.ptr);
}

std::string RenderExposition(const MetricsInput& input) {
    std::string out;
    Writer w(out);

    std::vector<farm::RangeBounds> bounds;
    std::vector<RangeCounts> ranges;
    for (const farm::ScanRange& r : input.ranges) {
        const farm::RangeParse parsed = farm::ParseScanRange(r.range);
        // A range that does not parse keeps its slot with empty bounds, so indexes into bounds and
        // ranges still match input.ranges.
        bounds.push_back(parsed.ok() ? parsed.bounds : farm::RangeBounds{});
        RangeCounts c;
        AddLabel(c.labels, "range", r.range);
        AddLabel(c.labels, "remark", r.remark);
        ranges.push_back(std::move(c));
    }

    std::vector<Miner> miners;
    RangeCounts farmCounts;
    std::set<std::string> seen;
    if (input.swept) {
        for (const farm::DeviceRow& row : input.rows) {
            // One series per address: a range listed twice must not give duplicate samples.
            if (!seen.insert(row[farm::kColIp]).second) continue;
            const int range = RangeOf(row[farm::kColIp], bounds);
            Miner m{{}, &row, FiguresOf(row, input.settings)};
            AddLabel(m.labels, "ip", row[farm::kColIp]);
            AddLabel(m.labels, "mac", row[farm::kColMac]);
            AddLabel(m.labels, "model", row[farm::kColDevType]);
            AddLabel(m.labels, "name", row[farm::kColMachineName]);
            // A miner outside every range still carries range and remark labels, with empty
            // values, so all miner series share one label set.
            AddLabel(m.labels, "range", range >= 0 ? input.ranges[range].range : std::string());
            AddLabel(m.labels, "remark", range >= 0 ? input.ranges[range].remark : std::string());
            // Counted into its range only when matched, but always into the farm totals.
            if (range >= 0) Count(ranges[static_cast<std::size_t>(range)], m.figures);
            Count(farmCounts, m.figures);
            miners.push_back(std::move(m));
        }
    }

    RenderMiners(w, miners);
    // Before the first sweep the range families keep their headers but get no samples.
    if (!input.swept) ranges.clear();
    RenderCounts(w, "rigvane_range_listed_miners", "Miners listed in the range by the last sweep.",
                 "rigvane_range_miners", "Miners of the range by class (normal, low, offline) after the last sweep.",
                 ranges);
    std::vector<RangeCounts> farmOnly;
    // The farm totals get their samples only once a sweep has completed.
    if (input.swept) farmOnly.push_back(farmCounts);
    RenderCounts(w, "rigvane_farm_listed_miners", "Miners listed by the last sweep.", "rigvane_farm_miners",
                 "Miners of the farm by class (normal, low, offline) after the last sweep.", farmOnly);

    w.Family("rigvane_high_temperature_celsius", "gauge", "High-temperature warning level (HIGHTEMP).");
    w.Sample({}, input.highTemperature);
    w.Family("rigvane_sweep_interval_seconds", "gauge", "Time between the starts of two sweeps.");
    w.Sample({}, input.sweep.intervalSeconds);
    w.Family("rigvane_sweeps_total", "counter", "Sweeps completed.");
    w.Sample({}, static_cast<double>(input.sweep.sweeps));
    w.Family("rigvane_sweep_errors_total", "counter", "Sweeps that could not start or were cut short.");
    w.Sample({}, static_cast<double>(input.sweep.errors));
    w.Family("rigvane_sweep_reprobes_total", "counter",
             "Addresses read a second time within a fast sweep after an exchange went unanswered.");
    w.Sample({}, static_cast<double>(input.sweep.reprobes));
    w.Family("rigvane_sweep_reprobe_recoveries_total", "counter",
             "Re-read addresses answered in full the second time.");
    w.Sample({}, static_cast<double>(input.sweep.recoveries));
    // These figures describe a completed sweep, so they are left out until one has finished.
    if (input.swept) {
        w.Family("rigvane_sweep_duration_seconds", "gauge", "Duration of the last completed sweep.");
        w.Sample({}, input.sweep.lastDurationSeconds);
        w.Family("rigvane_sweep_last_completion_timestamp_seconds", "gauge",
                 "Unix time at which the last sweep completed.");
        w.Sample({}, input.sweep.lastCompletionUnixSeconds);
        w.Family("rigvane_sweep_devices", "gauge", "Devices the last sweep found.");
        w.Sample({}, input.sweep.devicesFound);
        w.Family("rigvane_sweep_cpu_seconds", "gauge",
                 "Processor time the exporter spent during the last completed sweep.");
        w.Sample({}, input.sweep.lastCpuSeconds);
        w.Family("rigvane_process_resident_memory_bytes", "gauge",
                 "Resident memory of the exporter after the last completed sweep.");
        w.Sample({}, input.sweep.residentBytes);
    }
    return out;
}

}  // namespace farm_app
