#pragma once
// The scan ranges: the text form a.b.c.x-y, what one range covers, and the range list the
// main window shows and edits, kept in step with the VLAN keys of config.ini.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/language.h"
#include "common/prompter.h"
#include "farm/core/config_store.h"

namespace farm {

// One /24 at most: the probe table holds the host numbers 0..255.
inline constexpr int kProbeSlots = 256;

struct RangeBounds {
    std::string network;  // "a.b.c", the three octets written as plain numbers
    int first = 0;        // x
    int last = 0;         // y; below first the range covers nothing

    int AddressCount() const { return last >= first ? last - first + 1 : 0; }
    // "a.b.c.n"
    std::string Address(int host) const;
    bool operator==(const RangeBounds&) const = default;
};

enum class RangeProblem {
    None,
    NotRangeForm,  // not a.b.c.x-y with decimal numbers
    OutOfRange,    // a number above 255
};

struct RangeParse {
    RangeProblem problem = RangeProblem::None;
    RangeBounds bounds;
    bool ok() const { return problem == RangeProblem::None; }
};

// Blanks around the text are ignored; nothing else is forgiven, because a range that the
// scan cannot walk must be refused where the operator typed it.
RangeParse ParseScanRange(std::string_view text);

// A message for the operator naming the refused text; empty for RangeProblem::None.
std::string RangeProblemText(RangeProblem problem, std::string_view text, common::Lang lang);

// Addresses the checked, well-formed ranges cover; inverted ranges add nothing.
int ScanTotal(const std::vector<ScanRange>& ranges);

// The two edits of the range dialog (CDlgIPRange).
struct RangeDialogTexts {
    std::string range;
    std::string remark;
    bool operator==(const RangeDialogTexts&) const = default;
};

// What the dialog shows when it is constructed: "192.168.0.1-254" and "网段0" / "VLAN0".
RangeDialogTexts RangeDialogDefaults(common::Lang lang);

// The range list as the window holds it, written through to the VLAN section as each edit
// happens. Owned and used by the window thread; a scan takes a copy of the rows when it starts.
class ScanRangeList {
public:
    explicit ScanRangeList(ConfigStore& config) : config_(config) {}

    // The rows as loaded at window start (ConfigStore::LoadWindowStart).
    void Assign(std::vector<ScanRange> rows) { rows_ = std::move(rows); }
    const std::vector<ScanRange>& rows() const { return rows_; }
    int size() const { return static_cast<int>(rows_.size()); }

    // The dialog's texts for a new range: the local address's network with "1-255" and
    // "VLAN" plus the new row's number; the dialog's own defaults without a local address.
    RangeDialogTexts AddDefaults(const std::string& localAddress, common::Lang lang) const;
    // Appends the dialog's range as a checked row and writes COUNT and the row's keys.
    // A malformed range is refused and nothing changes.
    RangeProblem Add(const RangeDialogTexts& texts);

    // Asks "确定删除选定网段？" and on OK removes every checked row, writes COUNT and rewrites
    // the keys of every remaining index. False when the operator cancelled.
    bool DeleteChecked(common::Prompter& prompter);

    // Every row takes the state of the "select all" box; each row's VLANCHECK is written.
    void SelectAll(bool checked);

    // Toggles the row's check and writes its VLANCHECK. A click outside the rows does nothing.
    void Click(int row);

    // The dialog's texts for editing a row; nothing outside the rows.
    std::optional<RangeDialogTexts> EditDefaults(int row) const;
    // Writes the row's texts back and stores its range, remark and VLANCHECK "1". The row's
    // check mark on the screen stays as it was. A malformed range is refused; outside the
    // rows nothing happens.
    RangeProblem Edit(int row, const RangeDialogTexts& texts);

private:
    ConfigStore& config_;
    std::vector<ScanRange> rows_;
};

}  // namespace farm
