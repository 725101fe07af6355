// The session's scan modes and the one-call fast sweep that callers without a scan button
// (the exporter, scripts) use.
#include <chrono>

#include "farm/app/rigvane_session.h"

namespace farm_app {

void RigvaneSession::SetScanMode(farm::ScanMode mode) {
    if (engine_) engine_->SetMode(mode);
}

farm::ScanMode RigvaneSession::scanMode() const { return engine_ ? engine_->mode() : farm::ScanMode::Specified; }

SweepReport RigvaneSession::SweepNow(const std::vector<farm::ScanRange>& ranges) {
    SweepReport report;
    if (!engine_ || engine_->running()) return report;
    const auto start = std::chrono::steady_clock::now();
    report.toggle = engine_->Toggle(ranges, farm::ScanMode::Fast);
    if (!report.swept()) return report;
    engine_->Wait();
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    report.counters = counters();
    report.devices = table_.RowCount();
    return report;
}

}  // namespace farm_app
