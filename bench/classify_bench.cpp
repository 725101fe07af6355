// One classification pass over a farm-sized device list; the goal is well under 50 ms for
// 5,000 rows.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "farm/core/classify.h"
#include "farm/core/config_store.h"
#include "farm/core/device_table.h"

namespace {

struct Profile {
    const char* model;
    const char* chips;
    double nominal;
};

const Profile kProfiles[] = {
    {"QV-J3-XB", "76 76 76", 70000},  {"QV-J3Max", "88 88 88", 82000}, {"QV-P3", "64 64 64", 25000},
    {"QV-W3", "110 110 110", 19600}, {"QV-W1", "63 63 63", 6500},     {"QV-J1+", "60 60 60", 14000},
    {"QV-G1Max", "60 60 60", 2100},  {"QV-F1Max", "108 108 108", 60}, {"QV-Y3L", "24 24 24", 1.5},
    {"ZR17C", "72 72 72", 5.0},      {"QV-W3Mini", "24", 3000},       {"未知型号", "", 0},
};

void FillFarm(farm::DeviceTable& table, int rows) {
    for (int i = 0; i < rows; ++i) {
        const Profile& p = kProfiles[static_cast<std::size_t>(i) % std::size(kProfiles)];
        farm::DeviceRow r;
        char buf[64];
        r[farm::kColNo] = std::to_string(i + 1);
        std::snprintf(buf, sizeof buf, "10.%d.%d.%d", i / 65536, (i / 256) % 256, i % 256);
        r[farm::kColIp] = buf;
        r[farm::kColDevType] = p.model;
        r[farm::kColChipNum] = p.chips;
        // A spread of running times and hashrates: aging, aged, low, offline, abnormal.
        std::snprintf(buf, sizeof buf, "%dH%02dM%02dS", i % 9, i % 60, (i * 7) % 60);
        r[farm::kColRunningTime] = buf;
        const double factor = (i % 10 == 0) ? 0.0 : 0.85 + (i % 20) * 0.01;
        std::snprintf(buf, sizeof buf, "%.01f", p.nominal * factor);
        r[farm::kColHashrate] = buf;
        r[farm::kColErrorCode] = (i % 13 == 0) ? "40080" : "0";
        r[farm::kColTemp] = "64.5 66.0 63.5 ";
        r[farm::kColQrInfo] = "QVJ3B2A2403100123 QVJ3B2A2403100124 QVJ3B2A2403100125 [2]";
        table.AppendRow(std::move(r));
    }
}

void BM_ClassifyRows(benchmark::State& state) {
    farm::DeviceTable table;
    FillFarm(table, static_cast<int>(state.range(0)));
    farm::ClassifySettings settings;
    settings.showTdFlag = farm::kShowGradeFlag;
    for (auto _ : state) {
        farm::ListCounters c = farm::ClassifyRows(table, settings, "2024-03-11 09:15:02", false, common::Lang::Cn);
        benchmark::DoNotOptimize(c);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ClassifyRows)->Arg(5000)->Unit(benchmark::kMillisecond);

// As the program runs it: settings taken from the store, the grade marks read from config.ini.
void BM_ClassifyRowsFromConfig(benchmark::State& state) {
    const std::string dir = std::filesystem::temp_directory_path() / ("classify_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        farm::ConfigStore config(dir + "/config.ini");
        farm::DeviceTable table;
        FillFarm(table, static_cast<int>(state.range(0)));
        config.WriteTd1LowestDefaults();
        for (auto _ : state) {
            farm::ListCounters c = farm::ClassifyRows(table, config, "2024-03-11 09:15:02", false, common::Lang::En);
            benchmark::DoNotOptimize(c);
        }
        state.SetItemsProcessed(state.iterations() * state.range(0));
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ClassifyRowsFromConfig)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
