// The status readers old and new over the same bytes: the envelope check, the fields of
// `devs` and `summary` and the power cell, once from a jsoncpp tree (the readers as they were
// before replies were read in place, kept here as the reference) and once from the text read
// in place. Any difference aborts. Also the NUL cut and both reply forms of FinishApiReply.
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "common/strings.h"
#include "common/time_span.h"
#include "farm/core/model_catalogue.h"
#include "farm/core/power_consumption.h"
#include "farm/core/status_reading.h"
#include "link/json_view.h"
#include "link/miner_api.h"

namespace {

using common::Format;
using namespace farm;

// --- the type rules of the reply readers: a value of another type is not used ---------------

const Json::Value* Member(const Json::Value& object, const char* name) {
    // A value that is not an object yields nullptr without a lookup. find takes a begin and end
    // pointer, so the name's length comes from strlen. The returned pointer points into object and
    // is valid only while object lives.
    if (!object.isObject()) return nullptr;
    return object.find(name, name + std::strlen(name));
}

// Only the int and uint JSON types count as integers: a real such as 3.0 or a numeric string reads
// as absent, and out is left untouched on every false return.
bool Integer(const Json::Value* v, long long& out) {
    if (!v) return false;
    if (v->type() == Json::intValue) {
        out = v->asInt64();
        return true;
    }
    // Unsigned values above the long long maximum saturate rather than wrap: 18446744073709551615
    // reads as 9223372036854775807, not -1.
    if (v->type() == Json::uintValue) {
        const auto u = v->asUInt64();
        out = u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())
                  ? std::numeric_limits<long long>::max()
                  : static_cast<long long>(u);
        return true;
    }
    return false;
}

// Absent or non-integer members count as 0; the rate denominators below rely on this so that a
// missing count turns the rate into 0.0.
long long IntegerOr0(const Json::Value* v) {
    long long n = 0;
    return Integer(v, n) ? n : 0;
}

// Only the real type is accepted, so "MHS av": 5 (an integer) counts as absent while 5.0 counts.
bool Real(const Json::Value* v, double& out) {
    if (!v || v->type() != Json::realValue) return false;
    out = v->asDouble();
    return true;
}

// On failure out keeps its earlier value, which lets a later reader overwrite a field only when it
// actually finds a string.
bool Text(const Json::Value* v, std::string& out) {
    if (!v || v->type() != Json::stringValue) return false;
    out = v->asString();
    return true;
}

// Temperatures and voltages: any number; null, missing or another type count as absent.
bool Number(const Json::Value* v, double& out) {
    // Unlike Real, an integer is accepted here too; out is untouched when false is returned.
    if (!v) return false;
    switch (v->type()) {
        case Json::intValue:
        case Json::uintValue:
        case Json::realValue:
            out = v->asDouble();
            return true;
        default:
            return false;
    }
}

// Saturates at the int range: 5000000000 becomes 2147483647 and -5000000000 becomes -2147483648.
int ClampInt(long long v) {
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// A serial number fits when it has 15 to 20 characters and a digit 1..9 at index 10.
bool SerialFits(const std::string& sn) { return sn.size() >= 15 && sn.size() <= 20 && sn[10] >= '1' && sn[10] <= '9'; }

// --- the tree readers -------------------------------------------------------------------------

void TreeReadDevsReply(const Json::Value& reply, const Json::Value& elements, const std::string& filter,
                       bool filterIsAll, common::Lang lang, StatusReading& into) {
    // Every field is appended to or set on into.record, and status flags are only ever OR-ed in,
    // never cleared.
    DeviceStatus& record = into.record;
    const int n = static_cast<int>(elements.size());
    into.chainCount = n;
    // The model name and the owner number come from the first element only.
    const Json::Value& first = elements[0];

    Text(Member(first, "Name"), record.model);
    long long owner = 0;
    // An integer DevOwer of 5 gives "[5]"; absent or non-integer gives "[2]". The mark is appended
    // after the last serial.
    const std::string ownerMark = Integer(Member(first, "DevOwer"), owner) ? Format("[%lld]", owner) : "[2]";
    // An empty filter would match every model, because find of an empty string returns 0; "ALL" is
    // also passed as filterIsAll so it bypasses the substring test.
    if (record.model.find(filter) != std::string::npos || filterIsAll) record.include = 1;

    const ExpectedHardware expected = ExpectedHardwareOf(record.model);
    // Having fewer chains than the model expects sets the chains flag; the chips-per-chain figure
    // feeds the per-chain check whose Add result sets the chips flag.
    if (n < expected.minChains) into.status |= kStatusChains;
    ChainChipCheck chips(expected.chipsPerChain);

    std::string chainNumbers;
    double hashrate = 0;
    for (int i = 0; i < n; ++i) {
        const Json::Value& chain = elements[i];
        long long v = 0;
        double x = 0;
        std::string text;
        // The list numbers chains from 1; the largest 64-bit number stays as it is.
        if (Integer(Member(chain, "PGA"), v)) {
            chainNumbers += Format("%lld ", v < std::numeric_limits<long long>::max() ? v + 1 : v);
        }
        // The chip count goes into the text unclamped, while the check only sees the value clamped
        // to int.
        if (Integer(Member(chain, "Asics"), v)) {
            record.chips += Format("%lld ", v);
            if (chips.Add(i, ClampInt(v))) into.status |= kStatusChips;
        }
        // Each chain pushes exactly one entry, empty when the rate is not a real, so entry i
        // always belongs to chain i; the total only sums real rates.
        if (Real(Member(chain, "MHS av"), x)) {
            hashrate += x;
            record.hashrates.chainAverageMhs.emplace_back(x);
        } else {
            record.hashrates.chainAverageMhs.emplace_back();
        }
        if (Integer(Member(chain, "PLL"), v)) record.pll += Format("%lld ", v);
        // The rate is rejected*100/(rejected+accepted), and it is 0 when nothing was accepted. For
        // example, 6 rejected and 40 accepted give 13.04, shown as "13.0 ", which flags because it
        // is over 10 with more than 5 rejects. With -5 rejected and 5 accepted the sum is 0 and
        // the rate stays 0.
        if (long long rejected = 0; Integer(Member(chain, "Rejected"), rejected)) {
            const long long accepted = IntegerOr0(Member(chain, "Accepted"));
            const double shares = static_cast<double>(rejected) + static_cast<double>(accepted);
            const double rate = accepted > 0 && shares != 0 ? static_cast<double>(rejected) * 100.0 / shares : 0.0;
            record.rejectRates += Format("%.01f ", rate);
            if (rate > 10 && rejected > 5) into.status |= kStatusRejectRate;
        }
        // For example, 10 errors against 100 "Recieved" give "10.0 " and flag, since the rate is
        // over 5 and there are more than 5 errors; a count of 0 or less gives 0.0.
        if (long long errors = 0; Integer(Member(chain, "Hardware Errors"), errors)) {
            const long long received = IntegerOr0(Member(chain, "Recieved"));
            const double rate =
                received > 0 ? static_cast<double>(errors) * 100.0 / static_cast<double>(received) : 0.0;
            record.errorRates += Format("%.01f ", rate);
            if (rate > 5 && errors > 5) into.status |= kStatusErrorRate;
        }
        // A present serial is kept as it is, even when it fails the fit test; the failure only
        // sets the flag.
        if (Text(Member(chain, "Chain SN"), text)) {
            record.serials += text + " ";
            if (!SerialFits(text)) into.status |= kStatusSerial;
        } else {
            // The third chain may go without a serial number.
            if (i != 2) into.status |= kStatusSerial;
            record.serials += "Null ";
        }
        // This is overwritten by each chain that carries a string, so the last one wins; the
        // summary reader may overwrite it again afterwards.
        Text(Member(chain, "Power Type"), record.powerType);
        // Every chain adds a pair of parentheses, empty when absent, so the groups stay one per
        // chain.
        if (Text(Member(chain, "badchips"), text)) {
            record.badChips += "(" + text + ")";
        } else {
            record.badChips += "()";
        }
    }

    // With serials SN1 and none and no owner, the text ends as "SN1 Null [2]".
    record.serials += ownerMark;
    while (!chainNumbers.empty() && chainNumbers.back() == ' ') chainNumbers.pop_back();
    // Three chains with PGA 0, 1 and 2 give "3(1 2 3)"; with no PGA numbers at all the result is
    // "3()".
    record.chains = Format("%d(", n) + chainNumbers + ")";
    // The sum is in MH/s and shown in thousands with one decimal: chains of 4500.0 and 4600.0 give
    // "9.1".
    record.hashrate = Format("%.01f", hashrate / 1000);
    record.state = lang == common::Lang::En ? "Mining..." : "挖矿中";

    // The version is read only from the Description of the first STATUS element, and only when
    // STATUS is a non-empty array.
    if (const Json::Value* status = Member(reply, "STATUS"); status && status->isArray() && !status->empty()) {
        Text(Member((*status)[0], "Description"), record.version);
    }
}

// This is called after the devs reader, so into.chainCount already holds the chain count that
// decides whether Temp4 is shown.
void TreeReadSummaryElement(const Json::Value& s, StatusReading& into) {
    DeviceStatus& record = into.record;
    Text(Member(s, "Hash Method"), record.algorithm);
    // Any number: some miner programs print a real that happens to be whole without decimals.
    if (double mhs = 0; Number(Member(s, "MHS 5s"), mhs)) record.hashrates.fiveSecondMhs = mhs;
    double t = 0;
    // A missing Temp1 sets the temperature flag; Temp2 and Temp3 are optional and add nothing when
    // absent.
    if (Number(Member(s, "Temp1"), t)) {
        record.temperatures += Format("%.01f ", t);
    } else {
        into.status |= kStatusTemp;
    }
    if (Number(Member(s, "Temp2"), t)) record.temperatures += Format("%.01f ", t);
    if (Number(Member(s, "Temp3"), t)) record.temperatures += Format("%.01f ", t);
    if (Number(Member(s, "Temp4"), t) && into.chainCount > 3) record.temperatures += Format("%.01f ", t);
    Text(Member(s, "Power Type"), record.powerType);
    // macReplaced is set only when macaddress is a string.
    if (Text(Member(s, "macaddress"), record.mac)) into.macReplaced = true;
    Text(Member(s, "devname"), record.devName);
    if (long long elapsed = 0; Integer(Member(s, "Elapsed"), elapsed)) {
        record.runningTime = common::TimeSpanText(elapsed);
    }
    double volts = 0;
    // Voltages come in tenths: VOLTAGE 125 and VOLTAGESET 120 give "12.5 12.0". A missing
    // VOLTAGESET sets the voltage flag even when VOLTAGE was read.
    if (Number(Member(s, "VOLTAGE"), volts)) record.voltage = Format("%.1f ", volts / 10);
    if (Number(Member(s, "VOLTAGESET"), volts)) {
        record.voltage += Format("%.1f", volts / 10);
    } else {
        into.status |= kStatusVoltage;
    }
}

// The result is the powerconsumption of the last WARN element, taken only when it is an integer
// that fits in int, followed by a space: 3250 gives "3250 ". Any other shape gives an empty
// string.
std::string TreePowerCell(const Json::Value& doc) {
    if (!doc.isObject()) return std::string();
    // "WARN" + 4 and "powerconsumption" + 16 are the end pointers of those literals, matching
    // their lengths.
    const Json::Value* warn = doc.find("WARN", "WARN" + 4);
    if (!warn || !warn->isArray() || warn->empty()) return std::string();
    const Json::Value& last = (*warn)[warn->size() - 1];
    if (!last.isObject()) return std::string();
    const Json::Value* watts = last.find("powerconsumption", "powerconsumption" + 16);
    const bool integer = watts && (watts->type() == Json::intValue || watts->type() == Json::uintValue);
    if (!integer || !watts->isInt()) return std::string();
    return std::to_string(watts->asInt()) + " ";
}

// --- the comparison ---------------------------------------------------------------------------

[[noreturn]] void Differ(const char* what, const std::string& tree, const std::string& view) {
    // Both readings go to stderr before the abort, so the fuzzer records the input as a crash and
    // the log shows which field differed.
    std::fprintf(stderr, "tree and text readings differ in %s:\n  tree: %s\n  text: %s\n", what, tree.c_str(),
                 view.c_str());
    std::abort();
}

// %.17g prints enough digits to tell any two doubles apart, so even a last-bit difference aborts;
// an empty optional prints "none".
std::string Shown(const std::optional<double>& v) { return v ? Format("%.17g", *v) : std::string("none"); }

void Same(const char* what, const std::string& tree, const std::string& view) {
    if (tree != view) Differ(what, tree, view);
}

// The table of pointers to members lets one loop compare every text field by name; the scalar
// fields are turned into strings so that Same can report them too.
void SameReading(const StatusReading& t, const StatusReading& v) {
    const DeviceStatus& a = t.record;
    const DeviceStatus& b = v.record;
    const std::pair<const char*, const std::string DeviceStatus::*> texts[] = {
        {"chains", &DeviceStatus::chains},
        {"chips", &DeviceStatus::chips},
        {"model", &DeviceStatus::model},
        {"algorithm", &DeviceStatus::algorithm},
        {"state", &DeviceStatus::state},
        {"hashrate", &DeviceStatus::hashrate},
        {"temperatures", &DeviceStatus::temperatures},
        {"pll", &DeviceStatus::pll},
        {"errorRates", &DeviceStatus::errorRates},
        {"rejectRates", &DeviceStatus::rejectRates},
        {"version", &DeviceStatus::version},
        {"serials", &DeviceStatus::serials},
        {"powerType", &DeviceStatus::powerType},
        {"runningTime", &DeviceStatus::runningTime},
        {"devName", &DeviceStatus::devName},
        {"voltage", &DeviceStatus::voltage},
        {"badChips", &DeviceStatus::badChips},
        {"mac", &DeviceStatus::mac},
    };
    for (const auto& [name, member] : texts) Same(name, a.*member, b.*member);
    Same("include", std::to_string(a.include), std::to_string(b.include));
    Same("status", std::to_string(t.status), std::to_string(v.status));
    Same("chainCount", std::to_string(t.chainCount), std::to_string(v.chainCount));
    Same("macReplaced", std::to_string(t.macReplaced), std::to_string(v.macReplaced));
    Same("fiveSecondMhs", Shown(a.hashrates.fiveSecondMhs), Shown(b.hashrates.fiveSecondMhs));
    const auto& ca = a.hashrates.chainAverageMhs;
    const auto& cb = b.hashrates.chainAverageMhs;
    // The sizes are compared first, so the loop below never indexes cb past its end.
    Same("chainAverageMhs size", std::to_string(ca.size()), std::to_string(cb.size()));
    for (std::size_t i = 0; i < ca.size(); ++i) Same("chainAverageMhs", Shown(ca[i]), Shown(cb[i]));
}

// Both readers must agree on whether each payload exists before any field is read. After that,
// each filter and language pair, four in all, starts from fresh readings, and devs is read before
// summary as in the readers' own order.
void CompareReadings(const std::string& text, const Json::Value& tree) {
    const devlink::JsonView root = devlink::JsonView::Root(text);
    const Json::Value* treeDevs = devlink::PayloadArray(tree, "DEVS");
    const auto viewDevs = devlink::PayloadElements(root, "DEVS");
    Same("DEVS payload", treeDevs ? "yes" : "no", viewDevs ? "yes" : "no");
    const Json::Value* treeSummary = devlink::PayloadArray(tree, "SUMMARY");
    const auto viewSummary = devlink::PayloadElements(root, "SUMMARY");
    Same("SUMMARY payload", treeSummary ? "yes" : "no", viewSummary ? "yes" : "no");

    for (const char* filter : {"ALL", "QV-J3"}) {
        // Only "ALL" sets the all flag; "QV-J3" exercises the substring test on the model.
        const bool all = std::strcmp(filter, "ALL") == 0;
        for (const common::Lang lang : {common::Lang::En, common::Lang::Cn}) {
            StatusReading t;
            StatusReading v;
            if (treeDevs) TreeReadDevsReply(tree, *treeDevs, filter, all, lang, t);
            if (viewDevs) ReadDevsReply(root, *viewDevs, filter, all, lang, v);
            if (treeSummary) TreeReadSummaryElement((*treeSummary)[0], t);
            if (viewSummary) ReadSummaryElement(*viewSummary->First(), v);
            SameReading(t, v);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // The parsers alone, NULs and all.
    Json::Value whole;
    // The tree parser and the check-only parser must agree on every input, including inputs with
    // embedded NULs.
    Same("JSON or not", devlink::ParseApiJson(bytes, whole) ? "JSON" : "not JSON",
         devlink::CheckApiJson(bytes) ? "JSON" : "not JSON");

    // As an exchange finishes a reply: cut at the first NUL, then a tree or a check.
    devlink::ReadResult treeRead;
    // Each form gets its own ReadResult, because FinishApiReply takes the bytes by move.
    treeRead.bytes = bytes;
    devlink::ApiReply tree;
    devlink::FinishApiReply(std::move(treeRead), tree, devlink::ReplyForm::Tree);
    devlink::ReadResult checkRead;
    checkRead.bytes = bytes;
    devlink::ApiReply checked;
    devlink::FinishApiReply(std::move(checkRead), checked, devlink::ReplyForm::Checked);
    // Both reply forms must cut at the same NUL and reach the same envelope verdict.
    Same("reply text", tree.text, checked.text);
    Same("envelope", devlink::ApiErrorName(tree.error), devlink::ApiErrorName(checked.error));

    // The power cell is compared even when STATUS is missing, but the full reading only when the
    // envelope has no error.
    if (tree.error == devlink::ApiError::None || tree.error == devlink::ApiError::NoStatus) {
        // A tree result is either empty or ends with a space, so it can never equal "(kept)": any
        // input for which the in-place reader returns no cell aborts.
        Same("power cell", TreePowerCell(tree.json), farm::PowerConsumptionCell(checked).value_or("(kept)"));
    }
    if (tree.error == devlink::ApiError::None) CompareReadings(checked.text, tree.json);
    return 0;
}
