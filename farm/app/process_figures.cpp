/*
 * Reads the process's own figures from the kernel: CPU time from the process clock and resident
 * memory from /proc/self/statm.
 */
#include "farm/app/process_figures.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace farm_app {

double ProcessCpuSeconds() {
    timespec t{};
    // Returns 0 when the clock cannot be read.
    if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0) return 0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double ResidentBytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "re");
    if (!statm) return 0;
    unsigned long size = 0, resident = 0;
    const bool read = std::fscanf(statm, "%lu %lu", &size, &resident) == 2;
    std::fclose(statm);
    if (!read) return 0;
    // The second field of statm counts resident pages, so it is multiplied by the page size.
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

}  // namespace farm_app
