#pragma once
// The exporter's sweep over the program's session: one scan of the given ranges in the
// session's scan mode (the fast sweep or a thread per address), run to its end, and the rows
// it listed, classified.
#include <atomic>
#include <vector>

#include "farm/app/metrics_sweeper.h"
#include "farm/app/rigvane_session.h"

namespace farm_app {

// `stop`, once set, keeps a sweep from starting and aborts one that has started; whoever sets
// it also calls session.AbortScan(), so that a stop between the two checks is not missed.
SweepOutcome SweepFarm(RigvaneSession& session, const std::vector<farm::ScanRange>& ranges,
                       const std::atomic<bool>& stop);

}  // namespace farm_app
