// The exporter's exposition text: exact output for a known row, the figures read back from
// cells, the counts per range and farm, and label values that come from the network.
#include "farm/app/metrics_exposition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "farm/app/miner_figures.h"

namespace {

using farm::DeviceRow;
using farm_app::MetricsInput;

// A listed, hashing QV-J3 with every cell filled; the exact-output test spells out each sample
// this row yields, so changing any cell changes that text.
DeviceRow HealthyJ3() {
    DeviceRow r;
    r[farm::kColNo] = "1";
    r[farm::kColIp] = "10.0.0.5";
    r[farm::kColVersion] = "1.0.2";
    r[farm::kColAgingStat] = "Aging Success";
    // 5*3600 + 30*60 + 10 = 19810, the value of the running_seconds sample.
    r[farm::kColRunningTime] = "5H30M10S";
    r[farm::kColMac] = "AABBCCDDEEFF";
    r[farm::kColMachineName] = "QV-J3_00001";
    // Three chains whose pga labels are 1, 2 and 4; the chain label numbers them by position, 1 to
    // 3.
    r[farm::kColBladeNum] = "3(1 2 4)";
    r[farm::kColChipNum] = "126 126 126";
    r[farm::kColDevType] = "QV-J3";
    r[farm::kColAlgorithm] = "SHA256";
    // The cell is multiplied by 1e9: 65000.3 becomes the 65000300000000 hashrate sample.
    r[farm::kColHashrate] = "65000.3";
    // The trailing space leaves two readings, 70 and 71.5, given as sensors 1 and 2.
    r[farm::kColTemp] = "70.0 71.5 ";
    r[farm::kColPll] = "500 525 ";
    // These cells are percentages: 0.5 becomes the ratio 0.005 and 12.0 becomes 0.12; the reject
    // cell's 0.1 becomes 0.001.
    r[farm::kColErrorRate] = "0.0 0.5 12.0 ";
    r[farm::kColRejectRate] = "0.1 0.0 0.0 ";
    r[farm::kColPower] = "QianBen";
    r[farm::kColErrorCode] = "0 ";
    // The first number is the present voltage (8.5) and the second the set voltage (8.6).
    r[farm::kColVoltage] = "8.5 8.6";
    r[farm::kColPowerConsumption] = "3200 ";
    // The second chain sent its average as an integer, which the reading does not take.
    r.hashrates.fiveSecondMhs = 64000100.25;
    // With nullopt in the middle, chain 2 has no chain hashrate sample while its chips and ratios
    // are still given; 21700000.5 gives 21700000500000.
    r.hashrates.chainAverageMhs = {21700000.5, std::nullopt, 21650150.0};
    return r;
}

// A row with only address, MAC and type text and no hashrate; it is listed as not up and counted
// offline.
DeviceRow Offline(const std::string& ip) {
    DeviceRow r;
    r[farm::kColIp] = ip;
    r[farm::kColMac] = "001122334455";
    r[farm::kColDevType] = "UNKOWN";
    return r;
}

// The healthy row moved to another address, with 15000.0 against the QV-J3 floor of 63000
// (63000000000000 per second) and a failed burn-in.
DeviceRow Low(const std::string& ip) {
    DeviceRow r = HealthyJ3();
    r[farm::kColIp] = ip;
    r[farm::kColHashrate] = "15000.0";
    r[farm::kColAgingStat] = "Aging Failed";
    return r;
}

// The input for a completed sweep over two ranges; devicesFound follows the row count, so
// rigvane_sweep_devices equals the number of rows given.
MetricsInput Input(std::vector<DeviceRow> rows) {
    MetricsInput in;
    in.swept = true;
    in.rows = std::move(rows);
    in.ranges = {{"10.0.0.1-254", "Room 1", true}, {"10.0.1.1-254", "Room 2", true}};
    in.highTemperature = 80;
    in.sweep.sweeps = 3;
    in.sweep.errors = 1;
    in.sweep.lastDurationSeconds = 1.25;
    in.sweep.lastCompletionUnixSeconds = 1700000000.5;
    in.sweep.devicesFound = static_cast<int>(in.rows.size());
    in.sweep.lastCpuSeconds = 0.5;
    in.sweep.residentBytes = 31457280;
    in.sweep.intervalSeconds = 60;
    return in;
}

// The samples of one metric, "labels value" per line, in order.
std::vector<std::string> Samples(const std::string& text, const std::string& name) {
    std::vector<std::string> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // A line counts only when the name is followed at once by "{" or a space, so a longer name
        // sharing the prefix, such as the _5s_ hashrate for the plain hashrate, is not taken; the
        // name is cut off and the rest kept.
        if (line.rfind(name + "{", 0) == 0 || line.rfind(name + " ", 0) == 0) out.push_back(line.substr(name.size()));
    }
    return out;
}

// Pins the whole text for one healthy miner: the order of families, the order of labels and the
// number formats, so any change to the renderer's output has to be made here too.
TEST(MetricsExposition, OneMinerExactly) {
    // Every per-miner sample starts with these labels in this order, the range and remark being
    // those of the range holding 10.0.0.5.
    const std::string L =
        R"(ip="10.0.0.5",mac="AABBCCDDEEFF",model="QV-J3",name="QV-J3_00001",range="10.0.0.1-254",remark="Room 1")";
    // "Aging Success" maps to state passed, with all five states listed and 1 only on that one;
    // chain 2 has chips and ratios but no hashrate, and chain 3 has no PLL because the cell holds
    // only two values.
    const std::string expected =
        "# HELP rigvane_miner_info Listed miner with its version, algorithm and power supply; always 1.\n"
        "# TYPE rigvane_miner_info gauge\n"
        "rigvane_miner_info{" +
        L +
        R"(,version="1.0.2",algorithm="SHA256",power_type="QianBen"} 1)"
        "\n"
        "# HELP rigvane_miner_up 1 when the miner hashes, 0 when it is listed without hashrate.\n"
        "# TYPE rigvane_miner_up gauge\n"
        "rigvane_miner_up{" +
        L +
        "} 1\n"
        "# HELP rigvane_miner_low_hashrate 1 when the miner hashes below its model's floor.\n"
        "# TYPE rigvane_miner_low_hashrate gauge\n"
        "rigvane_miner_low_hashrate{" +
        L +
        "} 0\n"
        "# HELP rigvane_miner_aging_state Burn-in state of the miner: 1 for the state it is in.\n"
        "# TYPE rigvane_miner_aging_state gauge\n"
        "rigvane_miner_aging_state{" +
        L +
        R"(,state="none"} 0)"
        "\n"
        "rigvane_miner_aging_state{" +
        L +
        R"(,state="aging_abnormal"} 0)"
        "\n"
        "rigvane_miner_aging_state{" +
        L +
        R"(,state="aging"} 0)"
        "\n"
        "rigvane_miner_aging_state{" +
        L +
        R"(,state="failed"} 0)"
        "\n"
        "rigvane_miner_aging_state{" +
        L +
        R"(,state="passed"} 1)"
        "\n"
        "# HELP rigvane_miner_hashrate_hashes_per_second Average hashrate of all chains.\n"
        "# TYPE rigvane_miner_hashrate_hashes_per_second gauge\n"
        "rigvane_miner_hashrate_hashes_per_second{" +
        L +
        "} 65000300000000\n"
        "# HELP rigvane_miner_hashrate_5s_hashes_per_second Hashrate over the last 5 seconds.\n"
        "# TYPE rigvane_miner_hashrate_5s_hashes_per_second gauge\n"
        "rigvane_miner_hashrate_5s_hashes_per_second{" +
        L +
        "} 64000100250000\n"
        "# HELP rigvane_miner_hashrate_floor_hashes_per_second Hashrate floor of the miner's model from the "
        "settings; 0 marks no miner low.\n"
        "# TYPE rigvane_miner_hashrate_floor_hashes_per_second gauge\n"
        "rigvane_miner_hashrate_floor_hashes_per_second{" +
        L +
        "} 63000000000000\n"
        "# HELP rigvane_miner_chains Hash boards (chains) the miner reports.\n"
        "# TYPE rigvane_miner_chains gauge\n"
        "rigvane_miner_chains{" +
        L +
        "} 3\n"
        "# HELP rigvane_miner_chain_hashrate_hashes_per_second Average hashrate of the chain.\n"
        "# TYPE rigvane_miner_chain_hashrate_hashes_per_second gauge\n"
        "rigvane_miner_chain_hashrate_hashes_per_second{" +
        L +
        R"(,chain="1",pga="1"} 21700000500000)"
        "\n"
        "rigvane_miner_chain_hashrate_hashes_per_second{" +
        L +
        R"(,chain="3",pga="4"} 21650150000000)"
        "\n"
        "# HELP rigvane_miner_chain_chips ASICs the chain reports.\n"
        "# TYPE rigvane_miner_chain_chips gauge\n"
        "rigvane_miner_chain_chips{" +
        L +
        R"(,chain="1",pga="1"} 126)"
        "\n"
        "rigvane_miner_chain_chips{" +
        L +
        R"(,chain="2",pga="2"} 126)"
        "\n"
        "rigvane_miner_chain_chips{" +
        L +
        R"(,chain="3",pga="4"} 126)"
        "\n"
        "# HELP rigvane_miner_chain_pll PLL (frequency) setting of the chain.\n"
        "# TYPE rigvane_miner_chain_pll gauge\n"
        "rigvane_miner_chain_pll{" +
        L +
        R"(,chain="1",pga="1"} 500)"
        "\n"
        "rigvane_miner_chain_pll{" +
        L +
        R"(,chain="2",pga="2"} 525)"
        "\n"
        "# HELP rigvane_miner_chain_hardware_error_ratio Hardware errors per received nonce.\n"
        "# TYPE rigvane_miner_chain_hardware_error_ratio gauge\n"
        "rigvane_miner_chain_hardware_error_ratio{" +
        L +
        R"(,chain="1",pga="1"} 0)"
        "\n"
        "rigvane_miner_chain_hardware_error_ratio{" +
        L +
        R"(,chain="2",pga="2"} 0.005)"
        "\n"
        "rigvane_miner_chain_hardware_error_ratio{" +
        L +
        R"(,chain="3",pga="4"} 0.12)"
        "\n"
        "# HELP rigvane_miner_chain_reject_ratio Rejected shares per submitted share.\n"
        "# TYPE rigvane_miner_chain_reject_ratio gauge\n"
        "rigvane_miner_chain_reject_ratio{" +
        L +
        R"(,chain="1",pga="1"} 0.001)"
        "\n"
        "rigvane_miner_chain_reject_ratio{" +
        L +
        R"(,chain="2",pga="2"} 0)"
        "\n"
        "rigvane_miner_chain_reject_ratio{" +
        L +
        R"(,chain="3",pga="4"} 0)"
        "\n"
        "# HELP rigvane_miner_temperature_celsius Temperatures the miner reports, by sensor position.\n"
        "# TYPE rigvane_miner_temperature_celsius gauge\n"
        "rigvane_miner_temperature_celsius{" +
        L +
        R"(,sensor="1"} 70)"
        "\n"
        "rigvane_miner_temperature_celsius{" +
        L +
        R"(,sensor="2"} 71.5)"
        "\n"
        "# HELP rigvane_miner_voltage_volts Present hash-board voltage.\n"
        "# TYPE rigvane_miner_voltage_volts gauge\n"
        "rigvane_miner_voltage_volts{" +
        L +
        "} 8.5\n"
        "# HELP rigvane_miner_voltage_set_volts Set hash-board voltage.\n"
        "# TYPE rigvane_miner_voltage_set_volts gauge\n"
        "rigvane_miner_voltage_set_volts{" +
        L +
        "} 8.6\n"
        "# HELP rigvane_miner_power_watts Power consumption the miner reports.\n"
        "# TYPE rigvane_miner_power_watts gauge\n"
        "rigvane_miner_power_watts{" +
        L +
        "} 3200\n"
        "# HELP rigvane_miner_running_seconds Time since the miner program started.\n"
        "# TYPE rigvane_miner_running_seconds gauge\n"
        "rigvane_miner_running_seconds{" +
        L +
        "} 19810\n"
        "# HELP rigvane_range_listed_miners Miners listed in the range by the last sweep.\n"
        "# TYPE rigvane_range_listed_miners gauge\n"
        R"(rigvane_range_listed_miners{range="10.0.0.1-254",remark="Room 1"} 1)"
        "\n"
        R"(rigvane_range_listed_miners{range="10.0.1.1-254",remark="Room 2"} 0)"
        "\n"
        "# HELP rigvane_range_miners Miners of the range by class (normal, low, offline) after the last sweep.\n"
        "# TYPE rigvane_range_miners gauge\n"
        R"(rigvane_range_miners{range="10.0.0.1-254",remark="Room 1",state="normal"} 1)"
        "\n"
        R"(rigvane_range_miners{range="10.0.0.1-254",remark="Room 1",state="low"} 0)"
        "\n"
        R"(rigvane_range_miners{range="10.0.0.1-254",remark="Room 1",state="offline"} 0)"
        "\n"
        R"(rigvane_range_miners{range="10.0.1.1-254",remark="Room 2",state="normal"} 0)"
        "\n"
        R"(rigvane_range_miners{range="10.0.1.1-254",remark="Room 2",state="low"} 0)"
        "\n"
        R"(rigvane_range_miners{range="10.0.1.1-254",remark="Room 2",state="offline"} 0)"
        "\n"
        "# HELP rigvane_farm_listed_miners Miners listed by the last sweep.\n"
        "# TYPE rigvane_farm_listed_miners gauge\n"
        "rigvane_farm_listed_miners 1\n"
        "# HELP rigvane_farm_miners Miners of the farm by class (normal, low, offline) after the last sweep.\n"
        "# TYPE rigvane_farm_miners gauge\n"
        R"(rigvane_farm_miners{state="normal"} 1)"
        "\n"
        R"(rigvane_farm_miners{state="low"} 0)"
        "\n"
        R"(rigvane_farm_miners{state="offline"} 0)"
        "\n"
        "# HELP rigvane_high_temperature_celsius High-temperature warning level (HIGHTEMP).\n"
        "# TYPE rigvane_high_temperature_celsius gauge\n"
        "rigvane_high_temperature_celsius 80\n"
        "# HELP rigvane_sweep_interval_seconds Time between the starts of two sweeps.\n"
        "# TYPE rigvane_sweep_interval_seconds gauge\n"
        "rigvane_sweep_interval_seconds 60\n"
        "# HELP rigvane_sweeps_total Sweeps completed.\n"
        "# TYPE rigvane_sweeps_total counter\n"
        "rigvane_sweeps_total 3\n"
        "# HELP rigvane_sweep_errors_total Sweeps that could not start or were cut short.\n"
        "# TYPE rigvane_sweep_errors_total counter\n"
        "rigvane_sweep_errors_total 1\n"
        "# HELP rigvane_sweep_reprobes_total Addresses read a second time within a fast sweep after an exchange "
        "went unanswered.\n"
        "# TYPE rigvane_sweep_reprobes_total counter\n"
        "rigvane_sweep_reprobes_total 0\n"
        "# HELP rigvane_sweep_reprobe_recoveries_total Re-read addresses answered in full the second time.\n"
        "# TYPE rigvane_sweep_reprobe_recoveries_total counter\n"
        "rigvane_sweep_reprobe_recoveries_total 0\n"
        "# HELP rigvane_sweep_duration_seconds Duration of the last completed sweep.\n"
        "# TYPE rigvane_sweep_duration_seconds gauge\n"
        "rigvane_sweep_duration_seconds 1.25\n"
        "# HELP rigvane_sweep_last_completion_timestamp_seconds Unix time at which the last sweep completed.\n"
        "# TYPE rigvane_sweep_last_completion_timestamp_seconds gauge\n"
        "rigvane_sweep_last_completion_timestamp_seconds 1700000000.5\n"
        "# HELP rigvane_sweep_devices Devices the last sweep found.\n"
        "# TYPE rigvane_sweep_devices gauge\n"
        "rigvane_sweep_devices 1\n"
        "# HELP rigvane_sweep_cpu_seconds Processor time the exporter spent during the last completed sweep.\n"
        "# TYPE rigvane_sweep_cpu_seconds gauge\n"
        "rigvane_sweep_cpu_seconds 0.5\n"
        "# HELP rigvane_process_resident_memory_bytes Resident memory of the exporter after the last completed sweep.\n"
        "# TYPE rigvane_process_resident_memory_bytes gauge\n"
        "rigvane_process_resident_memory_bytes 31457280\n";
    // The one row falls in Room 1, yet Room 2 still gets its samples, all zero.
    EXPECT_EQ(farm_app::RenderExposition(Input({HealthyJ3()})), expected);
}

TEST(MetricsExposition, CountsPerRangeAndFarmFollowTheClassification) {
    const std::string text = farm_app::RenderExposition(
        Input({HealthyJ3(), Low("10.0.0.9"), Offline("10.0.1.7"), Offline("10.0.1.8"), Offline("10.9.9.9")}));
    EXPECT_EQ(Samples(text, "rigvane_range_miners"),
              (std::vector<std::string>{R"({range="10.0.0.1-254",remark="Room 1",state="normal"} 1)",
                                        R"({range="10.0.0.1-254",remark="Room 1",state="low"} 1)",
                                        R"({range="10.0.0.1-254",remark="Room 1",state="offline"} 0)",
                                        R"({range="10.0.1.1-254",remark="Room 2",state="normal"} 0)",
                                        R"({range="10.0.1.1-254",remark="Room 2",state="low"} 0)",
                                        R"({range="10.0.1.1-254",remark="Room 2",state="offline"} 2)"}));
    // The address outside every range still counts for the farm.
    EXPECT_EQ(Samples(text, "rigvane_farm_miners"),
              (std::vector<std::string>{R"({state="normal"} 1)", R"({state="low"} 1)", R"({state="offline"} 3)"}));
    // Every listed row counts, five here, whatever its class or range.
    EXPECT_EQ(Samples(text, "rigvane_farm_listed_miners"), (std::vector<std::string>{" 5"}));
    const std::vector<std::string> up = Samples(text, "rigvane_miner_up");
    ASSERT_EQ(up.size(), 5u);
    // Per-miner samples keep row order, so up[2] is the first offline row; its empty name cell
    // still appears as name="".
    EXPECT_NE(up[2].find(R"(ip="10.0.1.7",mac="001122334455",model="UNKOWN",name="",range="10.0.1.1-254")"),
              std::string::npos);
    EXPECT_EQ(up[2].substr(up[2].size() - 2), " 0");
    // The address outside every range gets empty range and remark labels rather than being
    // dropped.
    EXPECT_NE(up[4].find(R"(range="",remark="")"), std::string::npos);
    const std::vector<std::string> low = Samples(text, "rigvane_miner_low_hashrate");
    EXPECT_EQ(low[1].substr(low[1].size() - 2), " 1");
    // A miner without a running time or temperatures gives no such sample rather than a zero.
    EXPECT_EQ(Samples(text, "rigvane_miner_running_seconds").size(), 2u);
    EXPECT_EQ(Samples(text, "rigvane_miner_temperature_celsius").size(), 4u);
}

TEST(MetricsExposition, AnAddressListedTwiceGivesOneSeries) {
    // Two rows with the same address yield one set of series and a listed count of 1, so repeats
    // are dropped before counting.
    const std::string text = farm_app::RenderExposition(Input({HealthyJ3(), HealthyJ3()}));
    EXPECT_EQ(Samples(text, "rigvane_miner_up").size(), 1u);
    EXPECT_EQ(Samples(text, "rigvane_farm_listed_miners"), (std::vector<std::string>{" 1"}));
}

TEST(MetricsExposition, ChainsReportingOneNumberStayApartByTheirPosition) {
    DeviceRow r = HealthyJ3();
    // Every chain reports pga 5, so only the chain label, the position 1 to 3, keeps the three
    // series apart; each position must appear exactly once.
    r[farm::kColBladeNum] = "3(5 5 5)";
    const std::string text = farm_app::RenderExposition(Input({r}));
    const std::vector<std::string> chips = Samples(text, "rigvane_miner_chain_chips");
    ASSERT_EQ(chips.size(), 3u);
    for (int position = 1; position <= 3; ++position) {
        const std::string labels = ",chain=\"" + std::to_string(position) + "\",pga=\"5\"}";
        EXPECT_EQ(std::count_if(chips.begin(), chips.end(),
                                [&](const std::string& s) { return s.find(labels) != std::string::npos; }),
                  1)
            << text;
    }
}

TEST(MetricsExposition, BeforeTheFirstSweepOnlyTheExportersOwnFigures) {
    MetricsInput in = Input({HealthyJ3()});
    // swept false leaves out the miner, range and completion samples, while counters and settings
    // such as HIGHTEMP still appear.
    in.swept = false;
    const std::string text = farm_app::RenderExposition(in);
    EXPECT_TRUE(Samples(text, "rigvane_miner_up").empty());
    EXPECT_TRUE(Samples(text, "rigvane_range_miners").empty());
    EXPECT_TRUE(Samples(text, "rigvane_sweep_last_completion_timestamp_seconds").empty());
    EXPECT_EQ(Samples(text, "rigvane_sweeps_total"), (std::vector<std::string>{" 3"}));
    EXPECT_EQ(Samples(text, "rigvane_high_temperature_celsius"), (std::vector<std::string>{" 80"}));
}

TEST(MetricsExposition, LabelValuesAreEscaped) {
    struct Case {
        std::string in;
        std::string out;
    };
    // A backslash, a quote and a newline each become a two-character escape; valid UTF-8 passes
    // through unchanged; and a backslash followed by a quote becomes three escaped characters.
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {R"(a\b)", R"(a\\b)"},
        {R"(say "hi")", R"(say \"hi\")"},
        {"two\nlines", R"(two\nlines)"},
        {"\xff\xfe", "\xef\xbf\xbd\xef\xbf\xbd"},  // not UTF-8: each byte becomes U+FFFD
        {"位置", "位置"},
        {R"(\")", R"(\\\")"},
    };
    for (const Case& c : cases) EXPECT_EQ(farm_app::EscapeLabelValue(c.in), c.out) << c.in;
}

// Every line is a comment or "name{label="value",...} number", whatever the miners call
// themselves.
TEST(MetricsExposition, HostileNamesCannotBreakTheFormat) {
    const std::vector<std::string> hostile = {
        "x\"} 1\nrigvane_miner_up{ip=\"6.6.6.6\"} 1\n#",
        "back\\slash\\",
        "\"",
        "cr\rlf\r\n",
        std::string("nul\0byte", 8),
        "\xc3\x28 bad utf8 \xed\xa0\x80",
        "} 0 } 1 {",
        "# TYPE rigvane_miner_up counter",
    };
    std::vector<DeviceRow> rows;
    int n = 1;
    for (const std::string& h : hostile) {
        DeviceRow r = HealthyJ3();
        // Each row gets its own address so all eight stay separate series, while the name, type,
        // version and MAC cells all carry the same hostile text.
        r[farm::kColIp] = "10.0.0." + std::to_string(n++);
        r[farm::kColMachineName] = h;
        r[farm::kColDevType] = h;
        r[farm::kColVersion] = h;
        r[farm::kColMac] = h;
        rows.push_back(r);
    }
    farm_app::MetricsInput in = Input(rows);
    // The range remark is also hostile, with quotes, a newline and a trailing backslash, and it
    // appears in every sample of that range.
    in.ranges[0].remark = "room \"1\"\n\\";
    const std::string text = farm_app::RenderExposition(in);
    const std::regex label(R"([a-zA-Z_][a-zA-Z0-9_]*="(?:[^"\\\n]|\\[\\"n])*")");
    // A sample is a metric name, then optionally braces around comma-separated name="value" pairs
    // whose values hold no raw quote, backslash or newline except the escapes \\, \" and \n, then
    // one space and a number, NaN or +Inf/-Inf.
    const std::regex sample(
        "[a-zA-Z_:][a-zA-Z0-9_:]*(\\{(" + std::string(R"([a-zA-Z_][a-zA-Z0-9_]*="(?:[^"\\\n]|\\[\\"n])*")") + ")(,(" +
        std::string(R"([a-zA-Z_][a-zA-Z0-9_]*="(?:[^"\\\n]|\\[\\"n])*")") + "))*\\})? (-?[0-9.e+]+|NaN|[+-]Inf)");
    std::istringstream lines(text);
    int samples = 0;
    for (std::string line; std::getline(lines, line);) {
        // HELP and TYPE lines are fixed text; the only check on them is that the forged address
        // never shows up there.
        if (line.rfind("# HELP ", 0) == 0 || line.rfind("# TYPE ", 0) == 0) {
            EXPECT_EQ(line.find("6.6.6.6"), std::string::npos) << line;
            continue;
        }
        EXPECT_TRUE(std::regex_match(line, sample)) << line;
        ++samples;
    }
    (void)label;
    EXPECT_GT(samples, 0);
    // Exactly one up sample per hostile row shows that no injected line was taken as a sample of
    // its own.
    EXPECT_EQ(Samples(text, "rigvane_miner_up").size(), hostile.size());
    EXPECT_EQ(text.find("rigvane_miner_up{ip=\"6.6.6.6\"}"), std::string::npos);
}

TEST(MinerFigures, CellsReadBack) {
    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    // Units go D, H, M, S from largest to smallest, each after a number: 2D03H04M05S is 2*86400 +
    // 3*3600 + 4*60 + 5. Empty text, a bare unit, an unknown letter, a wrong order or a number
    // with no unit give no value.
    const std::vector<Case> running = {
        {"59S", 59},          {"1M05S", 65},       {"1H01M40S", 3700},   {"2D03H04M05S", 2 * 86400 + 3 * 3600 + 245},
        {"", std::nullopt},   {"S", std::nullopt}, {"5X", std::nullopt}, {"3S4M", std::nullopt},
        {"12", std::nullopt},
    };
    for (const Case& c : running) EXPECT_EQ(farm_app::RunningSecondsOf(c.text), c.seconds) << c.text;

    // Numbers are split on runs of spaces, and the stray x is skipped rather than ending the list.
    EXPECT_EQ(farm_app::NumbersOf(" 57  57 x 60 "), (std::vector<double>{57, 57, 60}));
    EXPECT_EQ(farm_app::HashesPerSecond(1234.3), 1234300000000.0);
    // The value is multiplied by 1e9 here as well: 2.88 gives 2880000000.
    EXPECT_EQ(farm_app::HashesPerSecond(2.88), 2880000000.0);

    DeviceRow r = HealthyJ3();
    // With "8.5 " only the present voltage is given; with "8.6" below, only the set voltage is
    // given.
    r[farm::kColVoltage] = "8.5 ";  // no set voltage
    farm_app::MinerFigures f = farm_app::FiguresOf(r, {});
    EXPECT_EQ(f.voltage, 8.5);
    EXPECT_FALSE(f.voltageSet);
    r[farm::kColVoltage] = "8.6";  // no present voltage
    f = farm_app::FiguresOf(r, {});
    EXPECT_FALSE(f.voltage);
    EXPECT_EQ(f.voltageSet, 8.6);

    // A miner of unknown model counts as normal in the list, yet it does not hash.
    DeviceRow unknown = Offline("10.0.0.3");
    unknown[farm::kColDevType] = "UnKnown Type";
    f = farm_app::FiguresOf(unknown, {});
    EXPECT_EQ(f.rowClass, farm::RowClass::UnknownModel);
    EXPECT_FALSE(f.up);

    // An unlisted model hashes below the floor that marks it low.
    DeviceRow odd = HealthyJ3();
    odd[farm::kColDevType] = "XYZ-9";
    f = farm_app::FiguresOf(odd, {});
    EXPECT_TRUE(f.low);
    // The floor sample is the unlisted-model floor converted to hashes per second, and the row's
    // 65000.3 lies below it.
    EXPECT_EQ(f.floor, farm_app::HashesPerSecond(farm::kUnlistedModelFloor));
}

TEST(MetricsExposition, SampleValues) {
    // Whole values print without a fraction or exponent (63000000000000, not 6.3e13), and infinity
    // and NaN print as +Inf and NaN.
    EXPECT_EQ(farm_app::SampleValue(0), "0");
    EXPECT_EQ(farm_app::SampleValue(0.12), "0.12");
    EXPECT_EQ(farm_app::SampleValue(63000000000000.0), "63000000000000");
    EXPECT_EQ(farm_app::SampleValue(-1.5), "-1.5");
    EXPECT_EQ(farm_app::SampleValue(std::numeric_limits<double>::infinity()), "+Inf");
    EXPECT_EQ(farm_app::SampleValue(std::nan("")), "NaN");
}

}  // namespace
