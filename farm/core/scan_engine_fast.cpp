// The scan thread's fast mode: every checked range announced in order, then all of their
// addresses read at once by the fast sweep. The post-scan steps are those of every scan.
#include <cstdio>

#include "common/strings.h"
#include "farm/core/arp_lookup.h"
#include "farm/core/fast_sweep.h"
#include "farm/core/scan_engine.h"

namespace farm {

void ScanEngine::SweepFast(const std::vector<ScanRange>& ranges) {
    const common::Lang lang = config_.Language();
    const std::string local = localAddress();
    std::vector<SweepTarget> targets;
    for (const ScanRange& range : ranges) {
        if (!range.checked) continue;
        Operation(common::Format(lang == common::Lang::En ? "Scan%s\r\n" : "扫描%s\r\n", range.range.c_str()));
        const RangeParse parsed = ParseScanRange(range.range);
        if (!parsed.ok()) {
            Operation(RangeProblemText(parsed.problem, range.range, lang) + "\r\n", true);
            continue;
        }
        const bool sameNetwork = !local.empty() && SameSlash24(local, parsed.bounds.Address(0));
        for (int n = parsed.bounds.first; n <= parsed.bounds.last; ++n) {
            targets.push_back({parsed.bounds.Address(n), sameNetwork});
        }
    }
    FastSweep sweep(status_, config_, log_, options_.fast);
    // Scans never overlap, so the answered addresses need no lock of their own.
    const FastSweepFigures figures = sweep.Run(
        targets, scanning_, [this] { ProbeEnded(); }, sweepAnswered_);
    std::lock_guard lock(progressMutex_);
    sweepFigures_ = figures;
}

}  // namespace farm
