/*
 * Reads a miner's devs and summary replies into a StatusReading: the record's text columns, the
 * per-chain figures and the status bits. The unnamed helpers keep one type rule: a member of the
 * wrong JSON kind counts as absent and leaves its target unchanged. ReadDevsReply sets chainCount,
 * and ReadSummaryElement shows Temp4 only when that count is above 3, so for that column the devs
 * reply must be read before the summary. Most columns are built by appending text with a trailing
 * blank.
 */
#include "farm/core/status_reading.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

#include "common/c_number.h"
#include "common/strings.h"
#include "common/time_span.h"
#include "farm/core/model_catalogue.h"

namespace farm {

namespace {

// --- the type rules of the reply readers: a value of another type is not used ---------------

using devlink::JsonView;
using Field = std::optional<JsonView>;

Field Member(const JsonView& object, const char* name) { return object.Member(name); }

// Only Int and UInt qualify, so a Real or a string is refused. A UInt above the long long maximum
// is clamped: 18446744073709551615 becomes 9223372036854775807. `out` is unchanged when the result
// is false.
bool Integer(const Field& v, long long& out) {
    if (!v) return false;
    if (v->kind() == JsonView::Kind::Int) {
        out = v->AsInt();
        return true;
    }
    if (v->kind() == JsonView::Kind::UInt) {
        const auto u = v->AsUInt();
        out = u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())
                  ? std::numeric_limits<long long>::max()
                  : static_cast<long long>(u);
        return true;
    }
    return false;
}

// A missing member or one of another kind gives 0.
long long IntegerOr0(const Field& v) {
    long long n = 0;
    return Integer(v, n) ? n : 0;
}

// Only the Real kind qualifies, so an "MHS av" written as the integer 5 counts as absent.
bool Real(const Field& v, double& out) {
    if (!v || v->kind() != JsonView::Kind::Real) return false;
    out = v->AsDouble();
    return true;
}

bool Text(const Field& v, std::string& out) {
    if (!v || v->kind() != JsonView::Kind::String) return false;
    out = v->AsString();
    return true;
}

// Temperatures and voltages: any number; null, missing or another type count as absent.
bool Number(const Field& v, double& out) {
    if (!v) return false;
    switch (v->kind()) {
        case JsonView::Kind::Int:
        case JsonView::Kind::UInt:
        case JsonView::Kind::Real:
            out = v->AsDouble();
            return true;
        default:
            return false;
    }
}

// Reply counts are 64-bit while the chip check takes int, so values are pinned to the int range
// instead of being truncated.
int ClampInt(long long v) {
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// A serial number fits when it has 15 to 20 characters and a digit 1..9 at index 10.
bool SerialFits(const std::string& sn) { return sn.size() >= 15 && sn.size() <= 20 && sn[10] >= '1' && sn[10] <= '9'; }

}  // namespace

void ReadDevsReply(const JsonView& reply, const JsonView& elements, const std::string& filter, bool filterIsAll,
                   common::Lang lang, StatusReading& into) {
    DeviceStatus& record = into.record;
    // The chain count is the number of elements, whatever they contain; it feeds the chains column
    // and the chain-count check.
    const int n = static_cast<int>(elements.Size());
    into.chainCount = n;
    const JsonView first = elements.First().value_or(JsonView());

    Text(Member(first, "Name"), record.model);
    long long owner = 0;
    // The owner mark is appended to the serials column after the loop: an owner of 1 gives "[1]",
    // and a missing or non-integer owner gives "[2]".
    const std::string ownerMark = Integer(Member(first, "DevOwer"), owner) ? Format("[%lld]", owner) : "[2]";
    // With std::string::find, an empty filter matches any model.
    if (record.model.find(filter) != std::string::npos || filterIsAll) record.include = 1;

    const ExpectedHardware expected = ExpectedHardwareOf(record.model);
    // Fewer chains than the model expects raise kStatusChains.
    if (n < expected.minChains) into.status |= kStatusChains;
    ChainChipCheck chips(expected.chipsPerChain);

    std::string chainNumbers;
    double hashrate = 0;
    devlink::JsonElements chainElements(elements);
    JsonView chain;
    // The count and the iterator both bound the loop, so it stops at whichever runs out first.
    for (int i = 0; i < n && chainElements.Next(chain); ++i) {
        long long v = 0;
        double x = 0;
        std::string text;
        // The list numbers chains from 1; the largest 64-bit number stays as it is.
        if (Integer(Member(chain, "PGA"), v)) {
            // Example: PGA values 0, 1 and 2 build "1 2 3 ".
            chainNumbers += Format("%lld ", v < std::numeric_limits<long long>::max() ? v + 1 : v);
        }
        if (Integer(Member(chain, "Asics"), v)) {
            record.chips += Format("%lld ", v);
            if (chips.Add(i, ClampInt(v))) into.status |= kStatusChips;
        }
        if (Real(Member(chain, "MHS av"), x)) {
            hashrate += x;
            // An empty entry is pushed when a chain has no real average, so position i of the
            // per-chain list always belongs to chain i.
            record.hashrates.chainAverageMhs.emplace_back(x);
        } else {
            record.hashrates.chainAverageMhs.emplace_back();
        }
        if (Integer(Member(chain, "PLL"), v)) record.pll += Format("%lld ", v);
        // Example: 12 rejected and 88 accepted give 12*100/100, shown as "12.0 ". That is above 10
        // with more than 5 rejected, so kStatusRejectRate is set. With 0 accepted the rate is 0.
        if (long long rejected = 0; Integer(Member(chain, "Rejected"), rejected)) {
            const long long accepted = IntegerOr0(Member(chain, "Accepted"));
            const double shares = static_cast<double>(rejected) + static_cast<double>(accepted);
            const double rate = accepted > 0 && shares != 0 ? static_cast<double>(rejected) * 100.0 / shares : 0.0;
            record.rejectRates += Format("%.01f ", rate);
            if (rate > 10 && rejected > 5) into.status |= kStatusRejectRate;
        }
        // Example: 6 errors in 100 received give "6.0 ", which is above 5 with more than 5 errors,
        // so kStatusErrorRate is set. A count of 0 or a missing count gives a rate of 0.
        if (long long errors = 0; Integer(Member(chain, "Hardware Errors"), errors)) {
            const long long received = IntegerOr0(Member(chain, "Recieved"));
            const double rate =
                received > 0 ? static_cast<double>(errors) * 100.0 / static_cast<double>(received) : 0.0;
            record.errorRates += Format("%.01f ", rate);
            if (rate > 5 && errors > 5) into.status |= kStatusErrorRate;
        }
        if (Text(Member(chain, "Chain SN"), text)) {
            record.serials += text + " ";
            // A serial fails the check when its length is outside 15..20 or its eleventh character
            // is not a digit from 1 to 9.
            if (!SerialFits(text)) into.status |= kStatusSerial;
        } else {
            // The third chain may go without a serial number.
            if (i != 2) into.status |= kStatusSerial;
            record.serials += "Null ";
        }
        // Each chain that has text overwrites the power type, so the last one wins; the summary
        // may overwrite it again.
        Text(Member(chain, "Power Type"), record.powerType);
        if (Text(Member(chain, "badchips"), text)) {
            record.badChips += "(" + text + ")";
        } else {
            record.badChips += "()";
        }
    }

    record.serials += ownerMark;
    while (!chainNumbers.empty() && chainNumbers.back() == ' ') chainNumbers.pop_back();
    record.chains = Format("%d(", n) + chainNumbers + ")";
    // The per-chain averages are summed and divided by 1000: three chains of 4500.0 give "13.5".
    record.hashrate = Format("%.01f", hashrate / 1000);
    record.state = lang == common::Lang::En ? "Mining..." : "挖矿中";

    // The version comes from the Description of the first STATUS element, and only when STATUS is
    // an array.
    if (const Field status = Member(reply, "STATUS"); status && status->isArray()) {
        if (const Field head = status->First()) Text(Member(*head, "Description"), record.version);
    }
}

void ReadSummaryElement(const JsonView& s, StatusReading& into) {
    DeviceStatus& record = into.record;
    Text(Member(s, "Hash Method"), record.algorithm);
    // Any number: some miner programs print a real that happens to be whole without decimals.
    if (double mhs = 0; Number(Member(s, "MHS 5s"), mhs)) record.hashrates.fiveSecondMhs = mhs;
    double t = 0;
    // A missing Temp1 raises kStatusTemp; Temp2 and Temp3 are shown when present and raise nothing
    // when absent.
    if (Number(Member(s, "Temp1"), t)) {
        record.temperatures += Format("%.01f ", t);
    } else {
        into.status |= kStatusTemp;
    }
    if (Number(Member(s, "Temp2"), t)) record.temperatures += Format("%.01f ", t);
    if (Number(Member(s, "Temp3"), t)) record.temperatures += Format("%.01f ", t);
    if (Number(Member(s, "Temp4"), t) && into.chainCount > 3) record.temperatures += Format("%.01f ", t);
    Text(Member(s, "Power Type"), record.powerType);
    // A reply MAC replaces the probe's MAC and is marked as replaced, which tells the list step
    // not to ask ARP.
    if (Text(Member(s, "macaddress"), record.mac)) into.macReplaced = true;
    Text(Member(s, "devname"), record.devName);
    if (long long elapsed = 0; Integer(Member(s, "Elapsed"), elapsed)) {
        record.runningTime = common::TimeSpanText(elapsed);
    }
    double volts = 0;
    // Both readings are divided by 10: VOLTAGE 125 and VOLTAGESET 130 give "12.5 13.0". Without
    // VOLTAGE only the set value is shown, and a missing VOLTAGESET raises kStatusVoltage.
    if (Number(Member(s, "VOLTAGE"), volts)) record.voltage = Format("%.1f ", volts / 10);
    if (Number(Member(s, "VOLTAGESET"), volts)) {
        record.voltage += Format("%.1f", volts / 10);
    } else {
        into.status |= kStatusVoltage;
    }
}

}  // namespace farm
