#include "frontend/stop_signals.h"

#include <pthread.h>

#include <ctime>

namespace frontend {

StopSignals::StopSignals(std::function<void(int)> onStop) {
    sigemptyset(&set_);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2}) sigaddset(&set_, s);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
    // The destructor wakes the watcher with a SIGUSR1 of its own after setting ending_; one
    // from outside finds ending_ clear and is ignored.
    watcher_ = std::thread([this, onStop = std::move(onStop)] {
        for (;;) {
            int signal = 0;
            if (sigwait(&set_, &signal) != 0) return;
            if (signal == SIGUSR1 || signal == SIGUSR2) {
                if (ending_.load()) return;
                continue;
            }
            int expected = 0;
            received_.compare_exchange_strong(expected, signal);
            if (onStop) onStop(signal);
        }
    });
}

StopSignals::~StopSignals() {
    ending_.store(true);
    pthread_kill(watcher_.native_handle(), SIGUSR1);
    watcher_.join();
    // A signal that came after the watcher ended would otherwise strike as soon as the mask
    // is restored, before the run has printed what it read.
    const timespec none{0, 0};
    while (sigtimedwait(&set_, nullptr, &none) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

}  // namespace frontend
