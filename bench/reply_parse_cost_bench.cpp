// What reading one status reply costs in memory beside its text: the most heap held at once
// while a reply is parsed and its fields are read, divided by the reply's length. Once with
// the jsoncpp tree (what the other operations still use) and once read in place (what the
// scan does), for the shapes of JSON that cost the most per byte. The reply budget's parse
// cost factor is taken from the in-place figures.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "farm/core/status_reading.h"
#include "link/json_view.h"
#include "link/miner_api.h"

namespace {

std::atomic<long long> gLive{0};
std::atomic<long long> gPeak{0};

void Count(void* p) {
    if (!p) return;
    const long long now = gLive.fetch_add(static_cast<long long>(::malloc_usable_size(p))) +
                          static_cast<long long>(::malloc_usable_size(p));
    long long peak = gPeak.load();
    while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
    }
}

void Uncount(void* p) {
    if (p) gLive.fetch_sub(static_cast<long long>(::malloc_usable_size(p)));
}

}  // namespace

// Every allocation of the process is counted; what is freed here came from malloc above.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    Count(p);
    return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
    Uncount(p);
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

constexpr std::size_t kReplyBytes = 700u * 1024;
constexpr const char* kHead = R"({"STATUS":[{"STATUS":"S","Description":"heavy"}],"DEVS":[)";

std::string Padded() {
    std::string text = std::string(kHead) + R"({"Name":"QV-J3","PGA":0}],"pad":[)";
    while (text.size() < kReplyBytes) text += "0,";
    return text + "0]}";
}

std::string EmptyArrays() {
    std::string text = std::string(kHead) + R"({"Name":"QV-J3","PGA":0}],"pad":[)";
    while (text.size() < kReplyBytes) text += "[],";
    return text + "[]]}";
}

std::string ManyChains() {
    std::string text = kHead;
    for (int n = 0; text.size() < kReplyBytes; ++n) {
        text += R"({"Name":"QV-J3","PGA":)" + std::to_string(n) + R"(,"Temperature":60,"MHS av":1.5},)";
    }
    text.back() = ']';
    return text + "}";
}

// Every element of DEVS is a chain: the rows' texts grow with each.
std::string ScalarChains() {
    std::string text = kHead;
    while (text.size() < kReplyBytes) text += "0,";
    return text + "0]}";
}

std::string ShapeOf(int shape) {
    switch (shape) {
        case 0:
            return Padded();
        case 1:
            return EmptyArrays();
        case 2:
            return ManyChains();
        default:
            return ScalarChains();
    }
}

void Report(benchmark::State& state, const std::string& text, long long base) {
    state.counters["text_KiB"] = static_cast<double>(text.size()) / 1024.0;
    state.counters["peak_per_text_byte"] = static_cast<double>(gPeak.load() - base) / static_cast<double>(text.size());
}

void BM_TreeParseAndRead(benchmark::State& state) {
    const std::string text = ShapeOf(static_cast<int>(state.range(0)));
    const long long base = gLive.load();
    gPeak = base;
    for (auto _ : state) {
        Json::Value tree;
        devlink::ParseApiReply(text, tree);
        benchmark::DoNotOptimize(devlink::PayloadArray(tree, "DEVS"));
    }
    Report(state, text, base);
}
BENCHMARK(BM_TreeParseAndRead)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_InPlaceCheckAndRead(benchmark::State& state) {
    const std::string text = ShapeOf(static_cast<int>(state.range(0)));
    const long long base = gLive.load();
    gPeak = base;
    for (auto _ : state) {
        farm::StatusReading reading;
        if (devlink::CheckApiReply(text) == devlink::ApiError::None) {
            const devlink::JsonView root = devlink::JsonView::Root(text);
            if (const auto devs = devlink::PayloadElements(root, "DEVS")) {
                farm::ReadDevsReply(root, *devs, "ALL", true, common::Lang::En, reading);
            }
        }
        benchmark::DoNotOptimize(reading);
    }
    Report(state, text, base);
}
BENCHMARK(BM_InPlaceCheckAndRead)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
