// One classification pass over a farm-sized device list; the goal is well under 50 ms for
// 5,000 rows.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_farm.h"
#include "farm/core/classify.h"
#include "farm/core/config_store.h"
#include "farm/core/device_table.h"

namespace {

using bench_farm::FillFarm;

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
