/*
 * Turns a scan's device rows into the history's inputs. SnapshotOf reads one row into key, trimmed
 * address, hashrate, class, aging code and highest temperature; ScanRecordOf joins the checked
 * ranges and sums the snapshots' hashrates; CoveredBy parses the checked ranges once and returns a
 * test of whether an address lay inside them.
 */
#include "farm/history/scan_snapshot.h"

#include <algorithm>
#include <cmath>

#include "common/c_number.h"
#include "common/strings.h"
#include "farm/core/scan_ranges.h"

namespace farm_history {
namespace {

// The highest plausible number among the blank-separated readings of the temperature column.
std::optional<double> HighestTemperature(const std::string& cell) {
    // Where nothing parses one character is dropped and reading goes on; readings outside
    // -100..500 or not finite are passed over, so "65 72 900" gives 72.
    std::optional<double> highest;
    std::string_view rest = cell;
    while (!rest.empty()) {
        std::size_t used = 0;
        const double t = common::ParseRealC(rest, &used);
        if (used == 0) {
            rest.remove_prefix(1);
            continue;
        }
        rest.remove_prefix(used);
        if (!std::isfinite(t) || t < -100 || t > 500) continue;
        if (!highest || t > *highest) highest = t;
    }
    return highest;
}

}  // namespace

std::string AgingCodeOf(std::string_view column3) {
    auto either = [column3](const common::BiText& t) {
        return column3 == t.in(common::Lang::Cn) || column3 == t.in(common::Lang::En);
    };
    // Chinese and English labels map to the same codes, and the low and healthy labels both to
    // "aging", so switching language alone makes no AgingChanged event; any other text is kept as
    // it is.
    if (either(farm::kAgingLow) || either(farm::kAgingHealthy)) return "aging";
    if (either(farm::kAgingFailed)) return "failed";
    if (either(farm::kAgingSuccess)) return "success";
    return std::string(column3);
}

std::string MinerKeyOf(const farm::DeviceRow& row) {
    const std::string_view mac = common::Trim(row[farm::kColMac]);
    // The MAC is upper-cased so either case gives one key; without a MAC the trimmed IP is the
    // key, so such a miner that changes address shows up under a new key.
    return mac.empty() ? std::string(common::Trim(row[farm::kColIp])) : common::UpperAscii(mac);
}

MinerSnapshot SnapshotOf(const farm::DeviceRow& row) {
    MinerSnapshot m;
    m.key = MinerKeyOf(row);
    m.ip = std::string(common::Trim(row[farm::kColIp]));
    const double hashrate = farm::RowHashrate(row[farm::kColHashrate]);
    // A non-finite, zero or negative hashrate is stored as 0 and makes the miner Offline.
    m.hashrate = std::isfinite(hashrate) && hashrate > 0 ? hashrate : 0;
    if (m.hashrate <= 0) {
        m.minerClass = MinerClass::Offline;
    } else if (!farm::IsUnknownModel(row[farm::kColDevType]) &&
               (farm::ParseStatusWord(row[farm::kColErrorCode]) & farm::kStatusHashrate) != 0) {
        // Low only for a known model whose status word has the hashrate bit; any other online row
        // keeps the class the snapshot was built with.
        m.minerClass = MinerClass::Low;
    }
    m.aging = AgingCodeOf(row[farm::kColAgingStat]);
    m.temperature = HighestTemperature(row[farm::kColTemp]);
    return m;
}

std::vector<MinerSnapshot> SnapshotsOf(const std::vector<farm::DeviceRow>& rows) {
    std::vector<MinerSnapshot> out;
    out.reserve(rows.size());
    for (const farm::DeviceRow& row : rows) out.push_back(SnapshotOf(row));
    return out;
}

ScanRecord ScanRecordOf(std::int64_t started, std::int64_t ended, const std::vector<farm::ScanRange>& ranges,
                        const farm::ListCounters& counters, const std::vector<MinerSnapshot>& listed) {
    ScanRecord r;
    r.started = started;
    r.ended = ended;
    for (const farm::ScanRange& range : ranges) {
        if (!range.checked) continue;
        if (!r.ranges.empty()) r.ranges += ' ';
        r.ranges += common::Trim(range.range);
    }
    r.found = counters.total;
    r.normal = counters.normal;
    r.low = counters.low;
    r.offline = counters.offline;
    for (const MinerSnapshot& m : listed) r.hashrate += m.hashrate;
    return r;
}

std::function<bool(const std::string& ip)> CoveredBy(const std::vector<farm::ScanRange>& ranges) {
    std::vector<farm::RangeBounds> bounds;
    for (const farm::ScanRange& range : ranges) {
        if (!range.checked) continue;
        const farm::RangeParse parsed = farm::ParseScanRange(range.range);
        if (parsed.ok()) bounds.push_back(parsed.bounds);
    }
    return [bounds = std::move(bounds)](const std::string& ip) {
        const std::size_t dot = ip.rfind('.');
        if (dot == std::string::npos) return false;
        // The address becomes a one-address range "a.b.c.d-d" for the same parser; an address with
        // no dot or that the parser refuses is not covered, and nothing is when no range parsed.
        const farm::RangeParse single = farm::ParseScanRange(ip + "-" + ip.substr(dot + 1));
        if (!single.ok()) return false;
        const farm::RangeBounds& a = single.bounds;
        return std::any_of(bounds.begin(), bounds.end(), [&](const farm::RangeBounds& b) {
            return b.network == a.network && a.first >= b.first && a.first <= b.last;
        });
    };
}

}  // namespace farm_history
