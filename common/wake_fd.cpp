/*
 * Wake adds one to an eventfd counter and Drain reads the whole count back to zero; being
 * non-blocking, neither call waits.
 */
#include "common/wake_fd.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace common {

bool WakeFd::Open() {
    fd_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    return static_cast<bool>(fd_);
}

void WakeFd::Wake() const {
    if (!fd_) return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd_.get(), &one, sizeof one);
}

void WakeFd::Drain() const {
    if (!fd_) return;
    uint64_t count = 0;
    [[maybe_unused]] ssize_t n = ::read(fd_.get(), &count, sizeof count);
}

}  // namespace common
