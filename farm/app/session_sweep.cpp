/*
 * Starts one session scan, waits for it to end and, unless stopped, copies the listed rows and the
 * fast sweep's reprobe figures into the outcome and marks it completed.
 */
#include "farm/app/session_sweep.h"

namespace farm_app {

SweepOutcome SweepFarm(RigvaneSession& session, const std::vector<farm::ScanRange>& ranges,
                       const std::atomic<bool>& stop) {
    SweepOutcome outcome;
    if (stop.load()) return outcome;
    if (session.Scan(ranges) != farm::ScanToggle::Started) return outcome;
    // A stop set after Scan has started is caught here; WaitScan then returns once the aborted
    // scan has ended.
    if (stop.load()) session.AbortScan();
    session.WaitScan();
    if (stop.load()) return outcome;
    outcome.rows = session.table().Snapshot().rows;
    // The specified scan reads each address once: its figures stay zero.
    const farm::FastSweepFigures figures = session.lastSweepFigures();
    outcome.reprobed = figures.reprobed;
    outcome.recovered = figures.recovered;
    outcome.completed = true;
    return outcome;
}

}  // namespace farm_app
