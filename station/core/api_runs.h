#pragma once
// The runs over the miner API and the pool configuration run, on the operation queue: the
// selected boards in list order, or every listed board once the operator has agreed. Each
// board's failure is counted and logged; the pool run counts the boards' reports.
#include <atomic>
#include <vector>

#include "station/core/alert_player.h"
#include "station/core/api_operations.h"
#include "station/core/station_env.h"

namespace station {

class ApiRuns {
public:
    // `alert` sounds for a board whose reply asks for it.
    ApiRuns(const StationEnv& env, CWave& alert) : env_(env), alert_(alert) {}

    // Queues a run of `op` over the selected boards in list order, or, with none selected,
    // over every listed board once the operator (or `allConfirmed`) has agreed. The caller has
    // checked it with CheckApiOperation. False once shut down.
    bool Start(const ApiOperation& op, std::vector<BoardTarget> selected, bool allConfirmed = false);

    struct PoolCounts {
        int successes = 0;
        int failures = 0;
    };
    PoolCounts poolCounts() const { return {poolSuccesses_.load(), poolFailures_.load()}; }
    // Boards of the last run that failed (no connection, no reply, a reply without what was
    // asked, a refused or unanswered pool configuration).
    int failures() const { return failures_.load(); }
    // A pool configuration report the gate took.
    void OnPoolsReport(bool success) { (success ? poolSuccesses_ : poolFailures_).fetch_add(1); }

private:
    void Run(const ApiOperation& op, const std::vector<BoardTarget>& boards, bool everyRow);
    void RunOnBoard(const ApiOperation& op, const BoardTarget& board, bool everyRow);
    // False when the run ends (a report that did not come).
    bool RunSetPoolsOnBoard(const ApiOperation& op, const BoardTarget& board, bool everyRow);

    const StationEnv& env_;
    CWave& alert_;
    std::atomic<int> poolSuccesses_{0};
    std::atomic<int> poolFailures_{0};
    std::atomic<int> failures_{0};
};

}  // namespace station
