// The window's start with a large config.ini: 1,024 scan ranges (the most the list holds) and a
// 1.26 MB value among them. Every setting read at start used to re-read and re-parse the
// whole file (21 s for this file); the profile is parsed once per change, so the start costs
// a few parses of it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/clock.h"
#include "common/text_codec.h"
#include "farm/core/config_store.h"

namespace {

constexpr std::size_t kLargeValueBytes = 1260000;

// config.ini as an operator's list grows: CR LF lines, one range per /24 of 10.x.
std::string LargeConfig() {
    std::string text = "[COMMON]\r\nVER=EN\r\n[VLAN]\r\nCOUNT=" + std::to_string(farm::kMaxScanRanges) + "\r\n";
    for (int n = 0; n < farm::kMaxScanRanges; ++n) {
        const std::string i = std::to_string(n);
        text += "VLANRANGE" + i + "=10." + std::to_string(n / 256) + "." + std::to_string(n % 256) + ".1-254\r\n";
        // The first remark was pasted from somewhere else: the reader cuts it, the file keeps it.
        text += "VLANREMARK" + i + "=" + (n == 0 ? std::string(kLargeValueBytes, 'x') : "Room " + i) + "\r\n";
        text += "VLANCHECK" + i + "=" + (n % 2 ? "1" : "0") + "\r\n";
    }
    return text;
}

void BM_WindowStartWithALargeVlanList(benchmark::State& state) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("config_start_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "config.ini").string();
    const std::string text = LargeConfig();
    std::tm now{};
    now.tm_year = 126;
    now.tm_mon = 11;
    now.tm_mday = 16;
    const common::FixedClock clock(now);
    std::size_t ranges = 0;
    for (auto _ : state) {
        state.PauseTiming();
        common::WriteFileBytes(path, text);
        state.ResumeTiming();
        // What the window does from its start to its first paint of the range list.
        farm::ConfigStore config(path);
        config.LoadProgramStart();
        ranges = config.LoadWindowStart(clock).size();
        benchmark::DoNotOptimize(ranges);
    }
    state.counters["ranges"] = static_cast<double>(ranges);
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WindowStartWithALargeVlanList)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
