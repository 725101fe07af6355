/*
 * Runs a hermetic farm in a forked child. The child reports its API and command-service ports over
 * a pipe, then sleeps until killed. The parent reads the two ports and keeps zeros if the pipe,
 * fork, read or farm start fails.
 */
#include "support/forked_farm.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace test_support {

ForkedFarm::ForkedFarm(const std::function<void(sim::Farm&)>& add) {
    int fds[2];
    // With no pipe, pid_ stays -1: ok() is false and the destructor signals nothing.
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(fds[0]);
        // A caller that dies without its destructor takes the farm with it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        sim::Farm farm(sim::FarmOptions::Hermetic());
        add(farm);
        std::string error;
        uint16_t ports[2] = {0, 0};
        // A farm that fails to start still writes two zeros, so the parent's read returns and ok()
        // is false.
        if (farm.Start(error)) ports[0] = farm.ports().api, ports[1] = farm.ports().svc;
        (void)!::write(fds[1], ports, sizeof ports);
        ::close(fds[1]);
        for (;;) ::pause();  // serves until the parent ends it
    }
    ::close(fds[1]);
    uint16_t ports[2] = {0, 0};
    // This read blocks until the child writes. A short read, or a failed fork (pid_ -1), leaves
    // both ports at 0.
    if (pid_ > 0 && ::read(fds[0], ports, sizeof ports) == static_cast<ssize_t>(sizeof ports)) {
        api_ = ports[0];
        svc_ = ports[1];
    }
    ::close(fds[0]);
}

// The child never exits by itself, so it is sent SIGTERM and then reaped, to leave no zombie.
ForkedFarm::~ForkedFarm() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

}  // namespace test_support
