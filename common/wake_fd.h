#pragma once
// A descriptor that one thread polls beside its sockets and any other thread makes readable
// to wake it (an eventfd). It stays readable until drained, so a wake sent before the poll
// starts is not lost.
#include "common/unique_fd.h"

namespace common {

class WakeFd {
public:
    // False when the system gives no descriptor (errno tells why).
    bool Open();
    void Close() { fd_.reset(); }
    bool isOpen() const { return static_cast<bool>(fd_); }
    int fd() const { return fd_.get(); }

    // Any thread; does nothing once closed.
    void Wake() const;
    // Makes it unreadable again until the next Wake.
    void Drain() const;

private:
    UniqueFd fd_;
};

}  // namespace common
