/*
 * Classifies the device rows. Each row's hashrate is compared with its model's floor, and its
 * status word, aging state, scan time and grade cells are rewritten; red and green bits are
 * returned for painting. ClassifyRows first runs the optional unknown-model analysis outside the
 * table lock. Then, in one edit, it clears the styles, writes the findings back, classifies every
 * row, paints cells and counts the classes. Settings are taken once per pass, so every row of a
 * pass sees the same values.
 */
#include "farm/core/classify.h"

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "common/bounded_parallel.h"
#include "common/c_number.h"
#include "common/ini_profile.h"

namespace farm {
namespace {

constexpr const char* kFailedGrade = "fail";

constexpr common::BiText kTotalLabel{"总数（%d）", "TotalNum(%d)"};
constexpr common::BiText kNormalLabel{"正常（%d）", "NormalNum(%d)"};
constexpr common::BiText kLowLabel{"算力低（%d）", "LowHahrate(%d)"};
constexpr common::BiText kOfflineLabel{"掉线（%d）", "Offline(%d)"};

constexpr int kFirstNamedBit = 1;
constexpr int kLastNamedBit = 24;

// snprintf bounds the text to the 64-byte buffer, so a longer result is cut rather than written
// past the end.
std::string Label(common::BiText format, int n, common::Lang lang) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format.in(lang), n);
    return buf;
}

}  // namespace

ClassifySettings ClassifySettingsOf(const ConfigStore& config) {
    ClassifySettings s;
    s.catalogue = config.Catalogue();
    s.agingTime = config.AgingTime();
    s.showTdFlag = config.Get(IntSetting::ShowTdFlag);
    return s;
}

std::optional<double> ParseHashrate(std::string_view column12) {
    std::size_t used = 0;
    const double h = common::ParseRealC(column12, &used);
    // used is the count of characters read; 0 means the text has no leading number. A non-finite
    // result is refused as well.
    if (used == 0 || !std::isfinite(h)) return std::nullopt;
    return h;
}

double RowHashrate(std::string_view column12) { return ParseHashrate(column12).value_or(0.0); }

RowVerdict ClassifyRow(DeviceRow& row, const ClassifySettings& settings, const std::string& timestamp,
                       bool withErrorAnalysis, common::Lang lang) {
    RowVerdict verdict;
    // Unknown models are skipped only when error analysis is on; the row is left untouched, and
    // ClassifyRows counts it as normal.
    if (withErrorAnalysis && IsUnknownModel(row[kColDevType])) {
        verdict.rowClass = RowClass::UnknownModel;
        return verdict;
    }
    StatusWord status = ParseStatusWord(row[kColErrorCode]);
    const int chips = LargestChipCount(row[kColChipNum]);
    const double hours = RunningHours(row[kColRunningTime]);
    const double hashrate = RowHashrate(row[kColHashrate]);
    // A missing or non-positive hashrate makes the row offline before any cell is changed.
    if (hashrate <= 0) {
        verdict.rowClass = RowClass::Offline;
        return verdict;
    }
    const std::string& model = row[kColDevType];
    const double floor = HashrateFloor(model, chips, settings.catalogue.floors);
    // The row is still aging while its running hours are below the aging time; for example,
    // agingTime 4 and 3.5 hours gives aging true.
    const bool aging = static_cast<double>(settings.agingTime) > hours;

    // A low hashrate or any nonzero status bit leads here. Only a low hashrate sets the Low class
    // and adds the hashrate bit, so a row with status bits alone stays Normal.
    if (hashrate < floor || status != 0) {
        if (hashrate < floor) {
            status |= kStatusHashrate;
            verdict.rowClass = RowClass::Low;
        }
        if (aging) {
            row[kColAgingStat] = kAgingLow.in(lang);
        } else {
            row[kColAgingStat] = kAgingFailed.in(lang);
            row[kColScanTime] = timestamp;
            verdict.redColumns |= 1u << kColAgingStat;
            row[kColGrade] = kFailedGrade;
        }
    } else if (aging) {
        row[kColAgingStat] = kAgingHealthy.in(lang);
    } else {
        // The grade is computed on every healthy, finished row but is written only when showTdFlag
        // equals kShowGradeFlag.
        const char* grade = Grade(model, chips, hashrate, settings.catalogue);
        row[kColAgingStat] = kAgingSuccess.in(lang);
        row[kColScanTime] = timestamp;
        verdict.greenColumns |= 1u << kColAgingStat;
        if (settings.showTdFlag == kShowGradeFlag) row[kColGrade] = grade;
    }

    row[kColErrorCode] = StatusWordText(status, lang);
    // Status bits 1 to 24 map one to one onto column indexes, so each set bit paints the cell of
    // the same number red; for example, bit 5 set paints cell 5.
    for (int bit = kFirstNamedBit; bit <= kLastNamedBit; ++bit) {
        if (status & (1u << bit)) verdict.redColumns |= 1u << bit;
    }
    // A cell that carries both a red and a green bit is painted red only.
    verdict.greenColumns &= ~verdict.redColumns;
    return verdict;
}

std::array<std::string, 4> CountLabels(const ListCounters& c, common::Lang lang) {
    return {Label(kTotalLabel, c.total, lang), Label(kNormalLabel, c.normal, lang), Label(kLowLabel, c.low, lang),
            Label(kOfflineLabel, c.offline, lang)};
}

ListCounters ClassifyRows(DeviceTable& table, const ConfigStore& config, const std::string& timestamp,
                          bool withErrorAnalysis, common::Lang lang, const UnknownModelAnalysis& analysis,
                          const std::atomic<bool>* stop) {
    return ClassifyRows(table, ClassifySettingsOf(config), timestamp, withErrorAnalysis, lang, analysis, stop);
}

ListCounters ClassifyRows(DeviceTable& table, const ClassifySettings& settings, const std::string& timestamp,
                          bool withErrorAnalysis, common::Lang lang, const UnknownModelAnalysis& analysis,
                          const std::atomic<bool>* stop) {
    // The analysis talks to devices, so it runs outside the table's lock; its results are
    // matched back to their rows by index and IP.
    struct Finding {
        int row;
        std::string ip;
        std::string text;
        bool asked = false;
    };
    std::vector<Finding> findings;
    // Findings are collected under the read lock only; the analysis calls run after that lock is
    // released.
    if (withErrorAnalysis && analysis) {
        table.Read([&](const std::vector<DeviceRow>& rows) {
            for (std::size_t r = 0; r < rows.size(); ++r) {
                if (IsUnknownModel(rows[r][kColDevType]))
                    findings.push_back({static_cast<int>(r), rows[r][kColIp], {}});
            }
        });
        // Each device may take its whole time-out; they are asked side by side.
        common::ForEachBounded(
            findings.size(), kErrorAnalysisParallelism,
            [&](std::size_t i) {
                findings[i].text = analysis(findings[i].ip);
                // asked records which calls ran, so findings skipped after a stop are not written
                // back as empty text.
                findings[i].asked = true;
            },
            stop);
    }

    ListCounters counters;
    table.Edit([&](TableEditor& t) {
        t.ClearStyles();
        for (const Finding& f : findings) {
            // The table may change between the read and this edit, so a finding is written back
            // only if its row index still exists and that row still holds the same IP.
            if (f.asked && f.row < t.RowCount() && t.Row(f.row)[kColIp] == f.ip) {
                t.MutableRow(f.row)[kColErrorCode] = f.text;
            }
        }
        counters.total = t.RowCount();
        for (int r = 0; r < t.RowCount(); ++r) {
            // Findings are written before classifying. ClassifyRow then overwrites column 21 with
            // the status text for every row it classifies, while unknown-model and offline rows
            // return early and keep what they had.
            RowVerdict v = ClassifyRow(t.MutableRow(r), settings, timestamp, withErrorAnalysis, lang);
            if (v.rowClass == RowClass::Offline) ++counters.offline;
            if (v.rowClass == RowClass::Low) ++counters.low;
            for (int c = 0; c < kDeviceColumnCount; ++c) {
                if (v.redColumns & (1u << c)) t.SetBackground(r, c, kRed);
                if (v.greenColumns & (1u << c)) t.SetBackground(r, c, kGreen);
            }
        }
    });
    // Unknown-model rows fall into normal here because they are neither offline nor low; for
    // example, total 10, offline 2 and low 3 give normal 5.
    counters.normal = counters.total - counters.offline - counters.low;
    return counters;
}

}  // namespace farm
