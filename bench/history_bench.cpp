// The farm history's costs for an 8,000-miner farm. Recording one scan is one transaction and
// should take at most 50 ms, both for the first scan (every miner new) and for the usual one
// (a few changes). The 90-day store of a farm scanned every 5 minutes should stay under
// 500 MiB: one day of scans is recorded through the real write path into a real file, and the
// size of 90 days is the file's growth over that day times 90 plus what does not grow (the
// miners' states).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "farm/history/history_store.h"

namespace {

using farm_history::HistoryStore;
using farm_history::MinerClass;
using farm_history::MinerSnapshot;

constexpr int kMiners = 8000;
constexpr int kScansPerDay = 24 * 60 / 5;
constexpr std::int64_t kT0 = 1'800'000'000;
// Miners that change something (hashrate class, temperature, aging) in each scan: 1 % is a
// restless farm, every miner changing about three times a day.
constexpr int kChangesPerScan = kMiners / 100;

std::string Folder() {
    const std::string dir = std::filesystem::temp_directory_path() / ("history_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

std::vector<MinerSnapshot> Farm() {
    std::vector<MinerSnapshot> farm;
    farm.reserve(kMiners);
    char mac[32], ip[32];
    for (int i = 0; i < kMiners; ++i) {
        std::snprintf(mac, sizeof mac, "02:00:0A:%02X:%02X:%02X", i >> 16, (i >> 8) & 0xff, i & 0xff);
        std::snprintf(ip, sizeof ip, "10.0.%d.%d", i / 250, i % 250 + 1);
        farm.push_back({mac, ip, MinerClass::Normal, "Aging Success", 65.0, 70000.0 + i % 1000});
    }
    return farm;
}

// Scan n changes kChangesPerScan miners, a different slice each time: a miner that ran hot
// cools down again, one that dropped low recovers.
void Churn(std::vector<MinerSnapshot>& farm, int n) {
    for (int k = 0; k < kChangesPerScan; ++k) {
        MinerSnapshot& m = farm[static_cast<std::size_t>((n * kChangesPerScan + k) % kMiners)];
        if (k % 2 == 0) {
            m.temperature = *m.temperature > 80 ? 65.0 : 86.0;
        } else {
            m.minerClass = m.minerClass == MinerClass::Low ? MinerClass::Normal : MinerClass::Low;
        }
    }
}

farm_history::ScanRecord ScanAt(std::int64_t ended) {
    farm_history::ScanRecord s;
    s.started = ended - 40;
    s.ended = ended;
    s.ranges = "10.0.0.1-250 10.0.1.1-250 10.0.2.1-250";
    s.found = s.normal = kMiners;
    s.hashrate = 5.6e8;
    return s;
}

bool All(const std::string&) { return true; }

// The time of one record: the thread's CPU time, which other programs on a busy machine do
// not inflate, and the wall time, which they do.
class RecordTimes {
public:
    template <class Record>
    auto Time(Record record) {
        const double cpu0 = CpuMs();
        const auto wall0 = std::chrono::steady_clock::now();
        auto outcome = record();
        cpuMs_ += CpuMs() - cpu0;
        wallMs_ += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
        ++records_;
        return outcome;
    }
    void Report(benchmark::State& state, const char* what) const {
        if (records_ == 0) return;
        const double cpu = cpuMs_ / records_, wall = wallMs_ / records_;
        std::printf("%s: %.1f ms CPU, %.1f ms wall, mean of %d (goal <= %.0f ms, one transaction)\n", what, cpu, wall,
                    records_, kGoalMs);
        state.counters["cpu_ms"] = cpu;
        state.counters["wall_ms"] = wall;
    }

private:
    static constexpr double kGoalMs = 50;
    static double CpuMs() {
        timespec ts{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
    }
    double cpuMs_ = 0;
    double wallMs_ = 0;
    int records_ = 0;
};

// Every miner new: each gets its row, its id and an "appeared" event. Opening the file and
// closing it (the close checkpoints the WAL) are not part of the record.
void BM_RecordFirstScan(benchmark::State& state) {
    const std::string dir = Folder();
    const std::vector<MinerSnapshot> farm = Farm();
    RecordTimes times;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = dir + "/first-" + std::to_string(n++) + ".db";
        HistoryStore store;
        store.OpenForWriting(path, 90, kT0);
        state.ResumeTiming();
        const auto outcome = times.Time([&] { return store.RecordScan(ScanAt(kT0), farm, All, 80); });
        if (!outcome.ok || outcome.events != farm.size()) state.SkipWithError("record failed");
        state.PauseTiming();
        store.Close();
        state.ResumeTiming();
    }
    times.Report(state, "first scan of 8,000 new miners");
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RecordFirstScan)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_RecordUsualScan(benchmark::State& state) {
    const std::string dir = Folder();
    std::vector<MinerSnapshot> farm = Farm();
    HistoryStore store;
    store.OpenForWriting(dir + "/usual.db", 90, kT0);
    store.RecordScan(ScanAt(kT0), farm, All, 80);
    RecordTimes times;
    int n = 1;
    for (auto _ : state) {
        state.PauseTiming();
        Churn(farm, n);
        state.ResumeTiming();
        const auto outcome = times.Time([&] { return store.RecordScan(ScanAt(kT0 + 300 * n++), farm, All, 80); });
        if (!outcome.ok) state.SkipWithError("record failed");
    }
    times.Report(state,
                 ("usual scan of 8,000 miners, " + std::to_string(kChangesPerScan) + " of them changed").c_str());
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RecordUsualScan)->Unit(benchmark::kMillisecond)->Iterations(30);

std::uintmax_t SettledSize(HistoryStore& store, const std::string& path) {
    store.Close();  // the last connection's close checkpoints the WAL into the file
    return std::filesystem::file_size(path);
}

void BM_NinetyDayStoreSize(benchmark::State& state) {
    const std::string dir = Folder();
    const std::string path = dir + "/ninety.db";
    double mib90 = 0, mibDay = 0;
    for (auto _ : state) {
        std::vector<MinerSnapshot> farm = Farm();
        HistoryStore store;
        store.OpenForWriting(path, 90, kT0);
        store.RecordScan(ScanAt(kT0), farm, All, 80);
        const std::uintmax_t base = SettledSize(store, path);
        store.OpenForWriting(path, 90, kT0);
        for (int n = 1; n <= kScansPerDay; ++n) {
            Churn(farm, n);
            store.RecordScan(ScanAt(kT0 + 300 * n), farm, All, 80);
        }
        const std::uintmax_t day = SettledSize(store, path);
        mibDay = static_cast<double>(day - base) / (1024.0 * 1024.0);
        mib90 = static_cast<double>(base) / (1024.0 * 1024.0) + 90 * mibDay;
        std::printf(
            "history store: %d miners, a scan every 5 min (%d a day), %d changes a scan: first scan %.1f MiB, "
            "one day adds %.2f MiB, 90 days = first + 90 x day = %.1f MiB (goal < 500 MiB)\n",
            kMiners, kScansPerDay, kChangesPerScan, static_cast<double>(base) / (1024.0 * 1024.0), mibDay, mib90);
        std::filesystem::remove(path);
    }
    state.counters["MiB_per_day"] = mibDay;
    state.counters["MiB_90_days"] = mib90;
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_NinetyDayStoreSize)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
