/*
 * Builds device rows that depend only on their index, cycling through the model profiles; FillFarm
 * appends rows 0 to n-1.
 */
#pragma once
// A farm-sized device list for the benchmarks: many models, and a spread of running times and
// hashrates, so that a classification meets aging, aged, low, offline and abnormal rows.
#include <cstdio>
#include <iterator>
#include <string>

#include "farm/core/device_row.h"
#include "farm/core/device_table.h"

namespace bench_farm {

struct Profile {
    const char* model;
    const char* chips;
    double nominal;
};

// Row i takes profile i % 12, so the last profile (no chips, nominal 0) comes up once every twelve
// rows.
inline constexpr Profile kProfiles[] = {
    {"QV-J3-XB", "76 76 76", 70000}, {"QV-J3Max", "88 88 88", 82000}, {"QV-P3", "64 64 64", 25000},
    {"QV-W3", "110 110 110", 19600}, {"QV-W1", "63 63 63", 6500},     {"QV-J1+", "60 60 60", 14000},
    {"QV-G1Max", "60 60 60", 2100},  {"QV-F1Max", "108 108 108", 60}, {"QV-Y3L", "24 24 24", 1.5},
    {"ZR17C", "72 72 72", 5.0},      {"QV-W3Mini", "24", 3000},       {"未知型号", "", 0},
};

// Row `i` of the farm.
inline farm::DeviceRow FarmRow(int i) {
    char buf[96];
    const Profile& p = kProfiles[static_cast<std::size_t>(i) % std::size(kProfiles)];
    farm::DeviceRow r;
    r[farm::kColNo] = std::to_string(i + 1);
    // Three bytes of the index: i = 300 gives 10.0.1.44.
    std::snprintf(buf, sizeof buf, "10.%d.%d.%d", i / 65536, (i / 256) % 256, i % 256);
    r[farm::kColIp] = buf;
    r[farm::kColVersion] = "1.0.2";
    // i = 10 gives 1H10M10S.
    std::snprintf(buf, sizeof buf, "%dH%02dM%02dS", i % 9, i % 60, (i * 7) % 60);
    r[farm::kColRunningTime] = buf;
    // A unique MAC per row: i = 1 gives 0200 followed by 0A000001.
    std::snprintf(buf, sizeof buf, "0200%08X", 0x0A000000 + i);
    r[farm::kColMac] = buf;
    r[farm::kColBladeNum] = "3(1 2 3)";
    r[farm::kColDevType] = p.model;
    r[farm::kColChipNum] = p.chips;
    // Every tenth row reports 0; the others get 0.86 to 0.94 or 0.96 to 1.04 of nominal, e.g. i =
    // 5 gives 0.90.
    const double factor = (i % 10 == 0) ? 0.0 : 0.85 + (i % 20) * 0.01;
    std::snprintf(buf, sizeof buf, "%.01f", p.nominal * factor);
    r[farm::kColHashrate] = buf;
    // Every thirteenth row, row 0 among them, carries error code 40080.
    r[farm::kColErrorCode] = (i % 13 == 0) ? "40080" : "0";
    r[farm::kColTemp] = "64.5 66.0 63.5 ";
    r[farm::kColPll] = "525 525 500";
    r[farm::kColQrInfo] = "QVJ3B2A2403100123 QVJ3B2A2403100124 QVJ3B2A2403100125 [2]";
    return r;
}

inline void FillFarm(farm::DeviceTable& table, int rows) {
    for (int i = 0; i < rows; ++i) table.AppendRow(FarmRow(i));
}

}  // namespace bench_farm
