#pragma once
// SIGINT, SIGTERM and SIGHUP as a stop request of a command-line run: while an object of this
// class lives, the signals are blocked in every thread (threads started later inherit the
// mask) and one watcher thread takes them and calls `onStop` (on every signal; the callback
// decides what a second one means). SIGUSR1 and SIGUSR2 mean nothing to these programs and
// are taken and ignored, so that neither ends the run nor stops the watcher. The destructor
// ends the watcher, discards stop signals still pending (the run they asked to end is ending)
// and restores the mask.
#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace frontend {

class StopSignals {
public:
    explicit StopSignals(std::function<void(int signal)> onStop);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The first stop signal taken, or 0.
    int received() const { return received_.load(); }

private:
    sigset_t set_{};
    sigset_t old_{};
    std::atomic<int> received_{0};
    std::atomic<bool> ending_{false};
    std::thread watcher_;
};

// The exit code of a run ended by a signal: 128 + the signal's number, as a shell reports it.
inline int SignalExitCode(int signal) { return 128 + signal; }

}  // namespace frontend
