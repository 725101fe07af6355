// Whole scans of a hostile /24: 254 miners that all answer `devs` with a 1 MiB reply, 254
// addresses whose miner program is down and whose command service accepts and never answers,
// and sixty miners answering `devs` and `summary` with 0.7 MiB in three shapes of JSON (padding,
// thousands of chains, empty arrays: the most parsed nodes per byte). Prints the wall time, the
// scan's peak memory (beside its goal) and the reply budget's peak. The farm runs in a child process, so that
// only the scanning side's memory is measured.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/log_sink.h"
#include "common/prompter.h"
#include "farm/core/config_store.h"
#include "farm/core/device_table.h"
#include "farm/core/scan_engine.h"
#include "farm/core/status_query.h"
#include "link/reply_budget.h"
#include "sim/farm.h"
#include "support/farm_config.h"
#include "support/forked_farm.h"
#include "support/process_memory.h"

namespace {

std::string HeavyDevsReply(std::size_t bytes = 1000000) {
    std::string text = R"({"STATUS":[{"STATUS":"S","Description":"heavy"}],"DEVS":[{"Name":"QV-J3","PGA":0}],"pad":[)";
    while (text.size() < bytes) text += "0,";
    return text + "0]}";
}

// As many chains as fit: every element is read into the row's texts.
std::string ManyChainsDevsReply(std::size_t bytes) {
    std::string text = R"({"STATUS":[{"STATUS":"S","Description":"heavy"}],"DEVS":[)";
    for (int n = 0; text.size() < bytes; ++n) {
        text += R"({"Name":"QV-J3","PGA":)" + std::to_string(n) + R"(,"Temperature":60,"MHS av":1.5},)";
    }
    text.back() = ']';
    return text + "}";
}

// Empty arrays: the most nodes per byte of text.
std::string EmptyArraysDevsReply(std::size_t bytes) {
    std::string text = R"({"STATUS":[{"STATUS":"S","Description":"heavy"}],"DEVS":[{"Name":"QV-J3","PGA":0}],"pad":[)";
    while (text.size() < bytes) text += "[],";
    return text + "[]]}";
}

enum class Hostility { OneMiBReplies, ServiceNeverAnswers, PadSixty, ChainsSixty, ArraysSixty };

constexpr std::size_t kSixtyReplyBytes = 700u * 1024;

int BoardsOf(Hostility hostility) {
    return hostility == Hostility::OneMiBReplies || hostility == Hostility::ServiceNeverAnswers ? 254 : 60;
}

std::string DevsReplyOf(Hostility hostility) {
    switch (hostility) {
        case Hostility::OneMiBReplies:
            return HeavyDevsReply();
        case Hostility::PadSixty:
            return HeavyDevsReply(kSixtyReplyBytes);
        case Hostility::ChainsSixty:
            return ManyChainsDevsReply(kSixtyReplyBytes);
        case Hostility::ArraysSixty:
            return EmptyArraysDevsReply(kSixtyReplyBytes);
        case Hostility::ServiceNeverAnswers:
            break;
    }
    return {};
}

void ScanOf(benchmark::State& state, const std::string& prefix, Hostility hostility) {
    const std::string heavy = DevsReplyOf(hostility);
    test_support::ForkedFarm child([&](sim::Farm& farm) {
        for (int n = 1; n <= BoardsOf(hostility); ++n) {
            const std::string ip = prefix + std::to_string(n);
            sim::BoardProfile p = sim::ModelProfile("QV-J3", ip);
            sim::Faults f;
            if (hostility != Hostility::ServiceNeverAnswers) {
                p.rawReplies["devs"] = heavy;
                p.rawReplies["summary"] = heavy;
            } else {
                f.api.closed = true;
                f.svc.silent = true;
            }
            farm.AddBoard(ip, p, f);
        }
    });
    if (!child.ok()) {
        state.SkipWithError("the farm did not start");
        return;
    }
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("hostile_scan_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto config = test_support::ConfigForFarm((dir / "config.ini").string(), child.api(), child.svc());
    common::RecordingLogSink log;
    common::FixedPrompter prompter(false);
    test_support::QuietScanObserver observer;
    farm::DeviceTable table;
    farm::StatusCollection status(table, *config, log);
    devlink::ReplyBudget::Process().ResetPeak();
    test_support::ResetPeakRss();
    for (auto _ : state) {
        farm::ScanEngine engine(status, *config, log, prompter, observer);
        const auto start = std::chrono::steady_clock::now();
        engine.Toggle({{prefix + "1-" + std::to_string(BoardsOf(hostility)), {}, true}});
        engine.Wait();
        state.counters["seconds"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["rows"] = table.RowCount();
    state.counters["peak_rss_MiB"] = static_cast<double>(test_support::PeakRssKiB()) / 1024.0;
    state.counters["budget_peak_MiB"] = static_cast<double>(devlink::ReplyBudget::Process().peak()) / 1048576.0;
    state.counters["budget_MiB"] = static_cast<double>(devlink::ReplyBudget::Process().capacity()) / 1048576.0;
    // What a scan of a /24 answering 1 MiB from every address may take at most.
    if (hostility == Hostility::OneMiBReplies) state.counters["goal_peak_rss_MiB"] = 200;
    std::filesystem::remove_all(dir);
}

// Runs first: its peak memory is the baseline the heavy scan is compared with.
void BM_ScanOf254UnansweringServices(benchmark::State& state) {
    ScanOf(state, "127.216.1.", Hostility::ServiceNeverAnswers);
}
BENCHMARK(BM_ScanOf254UnansweringServices)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_ScanOf254OneMiBReplies(benchmark::State& state) { ScanOf(state, "127.216.0.", Hostility::OneMiBReplies); }
BENCHMARK(BM_ScanOf254OneMiBReplies)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Sixty boards whose `devs` and `summary` both answer 0.7 MiB, in three shapes of JSON.
void BM_ScanOf60PaddedReplies(benchmark::State& state) { ScanOf(state, "127.216.2.", Hostility::PadSixty); }
BENCHMARK(BM_ScanOf60PaddedReplies)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
void BM_ScanOf60ManyChainReplies(benchmark::State& state) { ScanOf(state, "127.216.3.", Hostility::ChainsSixty); }
BENCHMARK(BM_ScanOf60ManyChainReplies)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
void BM_ScanOf60EmptyArrayReplies(benchmark::State& state) { ScanOf(state, "127.216.4.", Hostility::ArraysSixty); }
BENCHMARK(BM_ScanOf60EmptyArrayReplies)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
