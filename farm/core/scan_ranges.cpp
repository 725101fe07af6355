/*
 * Parses range texts of the form a.b.c.x-y into a network prefix and host bounds, and keeps the
 * range list in step with the config file. Every add, delete, check change and edit is written
 * through ConfigStore at once, with the row count alongside. Parse failures are split into
 * malformed text and numbers above 255, so the messages differ.
 */
#include "farm/core/scan_ranges.h"

#include "common/strings.h"

namespace farm {

namespace {

constexpr const char* kDeleteQuestion = "确定删除选定网段？";

// A decimal number of one to three digits. Longer digit runs are refused as out of range
// rather than as malformed: the operator typed a number, just not an octet.
enum class Num { Ok, Bad, TooBig };

// Once v passes 255 it stops growing, so a long digit run cannot overflow: "0255" gives 255, "300"
// and "2560" give TooBig, and "12a" gives Bad. Leading zeros are accepted.
Num ParseOctet(std::string_view s, int& out) {
    if (s.empty()) return Num::Bad;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return Num::Bad;
        if (v <= 255) v = v * 10 + (c - '0');
    }
    if (v > 255) return Num::TooBig;
    out = v;
    return Num::Ok;
}

// Empty fields are kept: "1..2" gives three parts with an empty middle, which ParseOctet then
// refuses. Text without a separator gives one part.
std::vector<std::string_view> Split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

}  // namespace

std::string RangeBounds::Address(int host) const { return network + "." + std::to_string(host); }

RangeParse ParseScanRange(std::string_view text) {
    RangeParse result;
    // Only spaces and tabs at the two ends are trimmed; any inside make a field Bad.
    const std::vector<std::string_view> parts = Split(common::Trim(text, " \t"), '.');
    std::vector<std::string_view> hosts;
    if (parts.size() == 4) hosts = Split(parts[3], '-');
    if (parts.size() != 4 || hosts.size() != 2) {
        result.problem = RangeProblem::NotRangeForm;
        return result;
    }
    int numbers[5] = {};
    const std::string_view fields[5] = {parts[0], parts[1], parts[2], hosts[0], hosts[1]};
    // Every field is checked for Bad before TooBig is reported, so "999.x.1.1-2" is NotRangeForm,
    // not OutOfRange.
    bool tooBig = false;
    for (int i = 0; i < 5; ++i) {
        const Num n = ParseOctet(fields[i], numbers[i]);
        if (n == Num::Bad) {
            result.problem = RangeProblem::NotRangeForm;
            return result;
        }
        tooBig = tooBig || n == Num::TooBig;
    }
    if (tooBig) {
        result.problem = RangeProblem::OutOfRange;
        return result;
    }
    result.bounds.network =
        std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." + std::to_string(numbers[2]);
    // The order of first and last is not checked here.
    result.bounds.first = numbers[3];
    result.bounds.last = numbers[4];
    return result;
}

std::string RangeProblemText(RangeProblem problem, std::string_view text, common::Lang lang) {
    const std::string t(text);
    const bool en = lang == common::Lang::En;
    switch (problem) {
        case RangeProblem::None:
            return {};
        case RangeProblem::NotRangeForm:
            return en ? "Range \"" + t + "\" is not of the form a.b.c.x-y (for example 192.168.1.1-254)"
                      : "网段“" + t + "”格式错误，应为a.b.c.x-y（例如192.168.1.1-254）";
        case RangeProblem::OutOfRange:
            return en ? "Range \"" + t + "\" has a number outside 0..255" : "网段“" + t + "”中的数字超出0..255";
    }
    return {};
}

int ScanTotal(const std::vector<ScanRange>& ranges) {
    int total = 0;
    for (const ScanRange& r : ranges) {
        if (!r.checked) continue;
        const RangeParse p = ParseScanRange(r.range);
        if (p.ok()) total += p.bounds.AddressCount();
    }
    return total;
}

RangeDialogTexts RangeDialogDefaults(common::Lang lang) {
    return {"192.168.0.1-254", std::string(lang == common::Lang::En ? "VLAN" : "网段") + "0"};
}

RangeDialogTexts ScanRangeList::AddDefaults(const std::string& localAddress, common::Lang lang) const {
    const std::size_t dot = localAddress.rfind('.');
    if (localAddress.empty() || dot == std::string::npos) return RangeDialogDefaults(lang);
    return {localAddress.substr(0, dot + 1) + "1-255", "VLAN" + std::to_string(size() + 1)};
}

RangeProblem ScanRangeList::Add(const RangeDialogTexts& texts) {
    const RangeProblem problem = ParseScanRange(texts.range).problem;
    if (problem != RangeProblem::None) return problem;
    const int index = size();
    // A new row is always added checked.
    rows_.push_back({texts.range, texts.remark, true});
    // The count is written before the row itself.
    config_.WriteScanRangeCount(index + 1);
    config_.WriteScanRange(index, rows_.back());
    return RangeProblem::None;
}

bool ScanRangeList::DeleteChecked(common::Prompter& prompter) {
    // A cancel leaves both the list and the file untouched; with nothing checked, the rows stay as
    // they are but are written again.
    if (!prompter.AskOkCancel(kDeleteQuestion)) return false;
    std::vector<ScanRange> kept;
    for (ScanRange& r : rows_) {
        if (!r.checked) kept.push_back(std::move(r));
    }
    rows_ = std::move(kept);
    config_.WriteScanRangeCount(size());
    // Keys above the new count stay in the file; COUNT makes them invisible.
    for (int i = 0; i < size(); ++i) config_.WriteScanRange(i, rows_[static_cast<std::size_t>(i)]);
    return true;
}

void ScanRangeList::SelectAll(bool checked) {
    for (int i = 0; i < size(); ++i) {
        rows_[static_cast<std::size_t>(i)].checked = checked;
        config_.WriteScanRangeCheck(i, checked);
    }
}

void ScanRangeList::Click(int row) {
    // Rows outside the list are ignored.
    if (row < 0 || row >= size()) return;
    ScanRange& r = rows_[static_cast<std::size_t>(row)];
    r.checked = !r.checked;
    config_.WriteScanRangeCheck(row, r.checked);
}

std::optional<RangeDialogTexts> ScanRangeList::EditDefaults(int row) const {
    if (row < 0 || row >= size()) return std::nullopt;
    const ScanRange& r = rows_[static_cast<std::size_t>(row)];
    return RangeDialogTexts{r.range, r.remark};
}

RangeProblem ScanRangeList::Edit(int row, const RangeDialogTexts& texts) {
    if (row < 0 || row >= size()) return RangeProblem::None;
    const RangeProblem problem = ParseScanRange(texts.range).problem;
    if (problem != RangeProblem::None) return problem;
    ScanRange& r = rows_[static_cast<std::size_t>(row)];
    r.range = texts.range;
    r.remark = texts.remark;
    // The file records the edited row as checked whatever the screen shows; the next start
    // shows it checked.
    config_.WriteScanRange(row, {r.range, r.remark, true});
    return RangeProblem::None;
}

}  // namespace farm
