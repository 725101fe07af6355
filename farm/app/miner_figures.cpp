/*
 * Turns the text cells of one listed miner's row back into numbers for monitoring. FiguresOf
 * drives the work: it classifies a copy of the row, converts the GH/s cell and the miner's MH/s
 * readings to whole hashes per second, and spreads the per-chain cells over ChainFigures by
 * position. The blank-separated cells go through Tokens and NumbersOf, and the chains cell goes
 * through ReadChainsCell. Voltage, power and running time are parsed last.
 */
#include "farm/app/miner_figures.h"

#include <algorithm>
#include <cmath>

#include "common/c_number.h"
#include "farm/core/model_catalogue.h"

namespace farm_app {
namespace {

constexpr double kHashesPerGigahash = 1e9;
constexpr double kHashesPerMegahash = 1e6;

// Only the space character separates tokens, so a run of blanks yields no empty token and a tab
// stays inside a token.
std::vector<std::string_view> Tokens(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ') ++i;
        if (i > start) out.push_back(text.substr(start, i - start));
    }
    return out;
}

std::optional<double> NumberAt(const std::vector<double>& values, std::size_t i) {
    if (i < values.size()) return values[i];
    return std::nullopt;
}

// "3(1 2 3)": the count before the parenthesis and the chain numbers inside it.
void ReadChainsCell(std::string_view column7, std::optional<double>& count, std::vector<std::string>& numbers) {
    // Without a '(' the whole cell is read as the count and no chain numbers come out; "3(1 2 3)"
    // gives count 3 and numbers "1", "2", "3".
    const std::size_t open = column7.find('(');
    const std::vector<double> head = NumbersOf(column7.substr(0, open));
    if (!head.empty()) count = head.front();
    if (open == std::string_view::npos) return;
    std::string_view inside = column7.substr(open + 1);
    inside = inside.substr(0, inside.find(')'));
    for (std::string_view token : Tokens(inside)) {
        std::size_t used = 0;
        const double n = common::ParseRealC(token, &used);
        // One token that is not wholly a whole number from 0 to 1e6 clears every number read so
        // far, so the chains fall back to their positions.
        if (used != token.size() || n < 0 || n != std::floor(n) || n > 1e6) {
            numbers.clear();
            return;
        }
        numbers.push_back(std::to_string(static_cast<long>(n)));
    }
}

}  // namespace

std::vector<double> NumbersOf(std::string_view text) {
    std::vector<double> out;
    for (std::string_view token : Tokens(text)) {
        std::size_t used = 0;
        const double n = common::ParseRealC(token, &used);
        // A token keeps the number at its front even when text follows it, so "57C" gives 57; a
        // token with no leading number is skipped.
        if (used > 0 && std::isfinite(n)) out.push_back(n);
    }
    return out;
}

std::optional<double> RunningSecondsOf(std::string_view text) {
    // Units in the order the cell writes them; each needs its number in front of it.
    static constexpr char kUnits[] = {'D', 'H', 'M', 'S'};
    static constexpr double kSeconds[] = {86400, 3600, 60, 1};
    double total = 0;
    std::size_t unit = 0;
    std::size_t i = 0;
    bool any = false;
    // Each group is digits and then a unit letter. The unit index only moves forward, so D, H, M
    // and S must come in that order, each at most once. For example, "1D02H03M04S" gives 86400 +
    // 7200 + 180 + 4 = 93784, while "5M3H" gives none.
    while (i < text.size()) {
        const std::size_t start = i;
        double n = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            n = n * 10 + (text[i] - '0');
            ++i;
        }
        // No digits, digits with no unit letter after them, or a number above 1e12 make the whole
        // cell unreadable.
        if (i == start || i >= text.size() || n > 1e12) return std::nullopt;
        while (unit < 4 && kUnits[unit] != text[i]) ++unit;
        if (unit == 4) return std::nullopt;
        total += n * kSeconds[unit];
        ++unit;
        ++i;
        any = true;
    }
    if (!any) return std::nullopt;
    return total;
}

AgingState AgingStateOf(std::string_view cell) {
    if (cell == "老化中" || cell == "Aging...") return AgingState::Aging;
    // Only exact cells match, and the trailing colon alone tells AgingHealthy from Aging.
    if (cell == "老化中:" || cell == "Aging Now") return AgingState::AgingHealthy;
    if (cell == "老化失败" || cell == "Aging Failed") return AgingState::Failed;
    if (cell == "老化成功" || cell == "Aging Success") return AgingState::Passed;
    return AgingState::None;
}

// For example, 13.5 GH/s gives 13,500,000,000.
double HashesPerSecond(double gigahashes) { return std::round(gigahashes * kHashesPerGigahash); }

double HashesPerSecondOfMegahashes(double megahashes) { return std::round(megahashes * kHashesPerMegahash); }

MinerFigures FiguresOf(const farm::DeviceRow& row, const farm::ClassifySettings& settings) {
    MinerFigures f;
    // A copy is classified, so that the figures follow the very rules the list's counts follow.
    farm::DeviceRow copy = row;
    f.rowClass = farm::ClassifyRow(copy, settings, {}, true, common::Lang::En).rowClass;
    f.low = f.rowClass == farm::RowClass::Low;
    f.aging = AgingStateOf(row[farm::kColAgingStat]);

    f.hashrate = HashesPerSecond(farm::RowHashrate(row[farm::kColHashrate]));
    // A miner of unknown model counts as normal in the list, yet its miner program is down.
    f.up = f.hashrate > 0;
    if (row.hashrates.fiveSecondMhs) f.hashrate5s = HashesPerSecondOfMegahashes(*row.hashrates.fiveSecondMhs);
    const int chips = farm::LargestChipCount(row[farm::kColChipNum]);
    // The floor comes from the model cell and the largest per-chain chip count.
    f.floor = HashesPerSecond(farm::HashrateFloor(row[farm::kColDevType], chips, settings.catalogue.floors));

    std::vector<std::string> numbers;
    ReadChainsCell(row[farm::kColBladeNum], f.chainCount, numbers);
    const std::vector<double> chipCounts = NumbersOf(row[farm::kColChipNum]);
    const std::vector<double> plls = NumbersOf(row[farm::kColPll]);
    const std::vector<double> errors = NumbersOf(row[farm::kColErrorRate]);
    const std::vector<double> rejects = NumbersOf(row[farm::kColRejectRate]);
    const std::vector<std::optional<double>>& chainMhs = row.hashrates.chainAverageMhs;
    // The longest per-chain list sets the chain count, so a chain that is missing from a shorter
    // cell still appears, with that figure left empty.
    std::size_t chains =
        std::max({numbers.size(), chipCounts.size(), plls.size(), errors.size(), rejects.size(), chainMhs.size()});
    for (std::size_t i = 0; i < chains; ++i) {
        ChainFigures c;
        c.position = std::to_string(i + 1);
        // The reported numbers are used only when there is one for every chain; otherwise each
        // chain is named by its position.
        c.chain = numbers.size() == chains ? numbers[i] : c.position;
        c.chips = NumberAt(chipCounts, i);
        c.pll = NumberAt(plls, i);
        // The cells hold percentages, so 0.5 becomes a ratio of 0.005.
        if (auto e = NumberAt(errors, i)) c.hardwareErrorRatio = *e / 100;
        if (auto r = NumberAt(rejects, i)) c.rejectRatio = *r / 100;
        if (i < chainMhs.size() && chainMhs[i]) c.hashrate = HashesPerSecondOfMegahashes(*chainMhs[i]);
        f.chains.push_back(std::move(c));
    }

    f.temperatures = NumbersOf(row[farm::kColTemp]);
    // "%.1f " present, then "%.1f" set: a lone number is the set voltage only when no blank
    // follows it.
    const std::string& voltage = row[farm::kColVoltage];
    const std::vector<double> volts = NumbersOf(voltage);
    if (volts.size() >= 2) {
        f.voltage = volts[0];
        f.voltageSet = volts[1];
    } else if (volts.size() == 1) {
        if (!voltage.empty() && voltage.back() == ' ') {
            f.voltage = volts[0];
        } else {
            f.voltageSet = volts[0];
        }
    }
    const std::vector<double> power = NumbersOf(row[farm::kColPowerConsumption]);
    // Only the first number of the power cell is taken as watts.
    if (!power.empty()) f.powerWatts = power.front();
    f.runningSeconds = RunningSecondsOf(row[farm::kColRunningTime]);
    return f;
}

}  // namespace farm_app
