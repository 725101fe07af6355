#pragma once
// The fast sweep: every address of every checked range read on one event loop (epoll,
// non-blocking connects, no thread per address), with a bounded number of sockets in flight.
// Each address is read by the status query's own steps and time-outs and fills the same row;
// a device the list shows also has its power consumption read on the spot. The loop runs on
// the calling thread (the scan thread) and returns when every address started has been read.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/log_sink.h"
#include "farm/core/config_store.h"
#include "farm/core/status_query.h"

namespace farm {

// Measured on the 16 x /24 namespace farm (2,000 simulated boards, 4,064 addresses) on two
// shared cores: 1,024 sockets in flight read the farm in 2.6 to 2.8 s, 2,048 in 2.2 to 3.2 s
// and 4,096 in 2.7 to 3.1 s (peak memory 29, 36 and 46 MiB). More sockets bring no speed: the
// loop's work per address stays the same, and the replies of a bigger burst only wait longer
// in their sockets' queues.
inline constexpr int kDefaultSweepSockets = 1024;

struct FastSweepOptions {
    // Sockets open at once at most; lowered to what the descriptor limit leaves.
    int maxSockets = kDefaultSweepSockets;
};

struct SweepTarget {
    std::string ip;
    bool withArp = false;  // the PC's own /24: the MAC may come from the neighbour table
};

struct FastSweepFigures {
    int socketCap = 0;    // the bound the sweep kept to
    int peakSockets = 0;  // the most it had open at once
    int started = 0;      // addresses begun (all of them unless stopped)
    int reprobed = 0;     // addresses read a second time after an unanswered exchange
    int recovered = 0;    // ... answered in full the second time
};

// The addresses that gave a row in the previous sweep, kept from one sweep to the next.
using SweepAnswered = std::unordered_set<std::string>;

// Raises the soft descriptor limit to the hard one; returns the soft limit then in force.
long RaiseDescriptorLimit();
// The sockets a sweep may hold: `wanted`, lowered so that the descriptors open now and a
// spare stay within the soft limit; at least 2 (one address at a time).
int SweepSocketCap(int wanted, long softLimit);

class FastSweep {
public:
    FastSweep(StatusCollection& status, const ConfigStore& config, common::LogSink& log, FastSweepOptions options = {});

    // Reads every target; `keepGoing` cleared: no further address is begun, and those under
    // way finish within their time-outs. `targetDone` is called once per address read.
    //
    // A short connect time-out makes one lost packet look like an empty address. So an address
    // that gave no row, or where an exchange went unanswered, is read once more, after the others, when it gave a
    // row in the previous sweep (`answered`) or another address of its /24 answered in full
    // now; the second reading's row counts when it has one. `answered` then holds this
    // sweep's.
    FastSweepFigures Run(const std::vector<SweepTarget>& targets, const std::atomic<bool>& keepGoing,
                         const std::function<void()>& targetDone, SweepAnswered& answered);

private:
    StatusCollection& status_;
    const ConfigStore& config_;
    common::LogSink& log_;
    const FastSweepOptions options_;
};

}  // namespace farm
