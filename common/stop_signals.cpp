/*
 * Turns SIGINT and SIGTERM into onStop calls on a watcher thread that takes them with sigwait; the
 * destructor wakes it with SIGUSR1, joins it and restores the earlier mask.
 */
#include "common/stop_signals.h"

#include <pthread.h>

namespace common {

StopSignals::StopSignals(std::function<void(int)> onStop) {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    sigaddset(&set_, SIGUSR1);
    // The mask is set before the thread starts, so the watcher inherits it.
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
    // SIGUSR1 is the destructor's own wake-up call to the watcher.
    watcher_ = std::thread([this, onStop = std::move(onStop)] {
        for (;;) {
            int signal = 0;
            if (sigwait(&set_, &signal) != 0 || signal == SIGUSR1) return;
            int expected = 0;
            // The exchange succeeds only while received_ is 0, so the first stop signal is kept.
            received_.compare_exchange_strong(expected, signal);
            if (onStop) onStop(signal);
        }
    });
}

StopSignals::~StopSignals() {
    pthread_kill(watcher_.native_handle(), SIGUSR1);
    watcher_.join();
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

}  // namespace common
