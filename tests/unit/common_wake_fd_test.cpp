// The wake descriptor: a wake sent before the poll is kept until drained.
#include <gtest/gtest.h>
#include <poll.h>

#include "common/wake_fd.h"

namespace {

bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

TEST(WakeFd, AWakeStaysUntilDrainedAndAClosedOneIgnoresWakes) {
    common::WakeFd wake;
    ASSERT_TRUE(wake.Open());
    EXPECT_FALSE(Readable(wake.fd()));
    wake.Wake();
    wake.Wake();
    EXPECT_TRUE(Readable(wake.fd()));
    wake.Drain();
    EXPECT_FALSE(Readable(wake.fd()));
    wake.Close();
    EXPECT_FALSE(wake.isOpen());
    wake.Wake();  // nothing to write to, nothing happens
    wake.Drain();
}

}  // namespace
