/*
 * Reads one field from /proc/PID/status, in KiB, for the current or peak resident size. It resets
 * the peak through /proc/self/clear_refs.
 */
#include "support/process_memory.h"

#include <unistd.h>

#include <fstream>
#include <string>

namespace test_support {
namespace {

// Field names are matched with their colon, as "VmRSS:". Each unmatched line is skipped, up to
// 4096 characters. If the file cannot be opened or the field is absent, the result is -1.
long StatusKiB(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == field) {
            long kib = -1;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

}  // namespace

long RssKiB(pid_t pid) { return StatusKiB(pid, "VmRSS:"); }
long RssKiB() { return RssKiB(::getpid()); }
long PeakRssKiB() { return StatusKiB(::getpid(), "VmHWM:"); }

bool ResetPeakRss() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    // The stream's state after the flush tells whether the kernel accepted the write.
    return static_cast<bool>(clear);
}

}  // namespace test_support
