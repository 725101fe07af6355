#pragma once
// The memory of a process as the kernel counts it (/proc/PID/status), for tests that show a
// flood or a hostile peer does not make a process grow.
#include <sys/types.h>

namespace test_support {

// Resident size now; -1 when the process is gone.
long RssKiB(pid_t pid);
long RssKiB();  // this process
// The most this process was resident since it started or since ResetPeakRss.
long PeakRssKiB();
// Starts the peak over from the resident size now; false where the kernel does not allow it.
bool ResetPeakRss();

}  // namespace test_support
