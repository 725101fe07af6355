#pragma once
// The exporter's own process as the kernel counts it, for its metrics: processor time used so
// far and resident memory now.
namespace farm_app {

// User and system time of every thread of the process, in seconds.
double ProcessCpuSeconds();
// Resident memory in bytes; 0 when it cannot be read.
double ResidentBytes();

}  // namespace farm_app
