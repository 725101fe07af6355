/*
 * Checks the RANGE words of scan and serve one by one and appends each as a checked ScanRange. A
 * word takes the remark of a configured range whose text matches it exactly.
 */
#include "apps/rigvane-cli/scan_range_args.h"

#include "farm/core/scan_ranges.h"

namespace rigvane_cli {

bool ScanRangeArgs(const char* name, const std::vector<std::string>& texts, common::Lang lang,
                   const std::vector<farm::ScanRange>& configured, std::vector<farm::ScanRange>& out) {
    for (const std::string& text : texts) {
        const farm::RangeParse parsed = farm::ParseScanRange(text);
        if (!parsed.ok()) {
            std::fprintf(stderr, "%s: %s\n", name, farm::RangeProblemText(parsed.problem, text, lang).c_str());
            return false;
        }
        if (parsed.bounds.AddressCount() == 0) {
            std::fprintf(stderr, "%s: the range ends before it starts: %s\n", name, text.c_str());
            return false;
        }
        std::string remark;
        for (const farm::ScanRange& r : configured) {
            // The match is on the literal text, so the same range written another way gets no
            // remark.
            if (r.range == text) {
                remark = r.remark;
                break;
            }
        }
        // out is appended to and never cleared, so on failure the entries from earlier words stay
        // in it.
        out.push_back({text, remark, true});
    }
    return true;
}

}  // namespace rigvane_cli
