// How many datagrams per second the station's queue and dispatcher take, and what a burst of
// 10,000 replies costs end to end on loopback. Figures only; nothing here fails on speed.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "link/datagram_dispatcher.h"
#include "link/datagram_queue.h"
#include "link/datagram_station.h"
#include "station/core/datagram_routes.h"

namespace {

using namespace std::chrono_literals;
constexpr int kBurst = 10000;

struct NullLog : common::StationLogSink {
    void Append(std::string_view, common::LineFormat, bool) override {}
};

// Search replies and reports, as a busy farm sends them.
std::vector<devlink::Bytes> Replies() {
    std::vector<devlink::Bytes> out;
    for (int i = 0; i < 64; ++i) {
        devlink::DevRecord r;
        r.ip = "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
        r.mask = "255.255.255.0";
        r.mac = "0011223344" + std::to_string(10 + i);
        r.versionText = "v2.0.1";
        r.hostName = "miner";
        r.runSeconds = 3600 + i;
        out.push_back(devlink::BuildDevRecord(devlink::PKT_SearchReply, r));
        out.push_back(devlink::BuildReport(r.ip, devlink::CMD_Upgrade, 1));
    }
    return out;
}

// A burst pushed into a queue of the program's size while the dispatcher thread drains it:
// datagrams that find no free buffer are dropped, as the listener would drop them.
void BM_BurstThroughQueue(benchmark::State& state) {
    const std::size_t buffers = static_cast<std::size_t>(state.range(0));
    const std::size_t size = static_cast<std::size_t>(state.range(1));
    const auto replies = Replies();
    devlink::PacketQueue queue(buffers, size);
    std::atomic<bool> run{true};
    devlink::DatagramTargets targets;
    devlink::ReportEvent event;
    NullLog log;
    station::StationDatagramHooks hooks;
    station::StationDatagramRoutes routes(hooks, targets, event, log);
    devlink::DatagramDispatcher dispatcher(queue, run, targets, routes, common::DefaultClock());
    dispatcher.Start();
    uint64_t handled = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBurst; ++i) queue.Put(replies[i % replies.size()]);
        handled += kBurst;
        while (dispatcher.dispatched() + queue.dropped() < handled) std::this_thread::yield();
    }
    run = false;
    dispatcher.Join();
    state.counters["dispatched/s"] =
        benchmark::Counter(static_cast<double>(dispatcher.dispatched()), benchmark::Counter::kIsRate);
    state.counters["dropped"] = static_cast<double>(queue.dropped());
    state.SetItemsProcessed(static_cast<int64_t>(handled));
}
BENCHMARK(BM_BurstThroughQueue)->Args({256, 10240})->Args({1000, 256})->Unit(benchmark::kMillisecond)->UseRealTime();

// One datagram queued, taken and routed on one thread: the dispatcher's cost per datagram.
void BM_DispatchOne(benchmark::State& state) {
    const auto replies = Replies();
    devlink::PacketQueue queue(256, 10240);
    std::atomic<bool> run{true};
    devlink::DatagramTargets targets;
    devlink::ReportEvent event;
    NullLog log;
    station::StationDatagramHooks hooks;
    station::StationDatagramRoutes routes(hooks, targets, event, log);
    devlink::DatagramDispatcher dispatcher(queue, run, targets, routes, common::DefaultClock());
    std::size_t i = 0;
    for (auto _ : state) {
        queue.Put(replies[i++ % replies.size()]);
        dispatcher.DispatchOne(0ms);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchOne);

// 10,000 replies sent over loopback to a running station, in batches small enough that the
// kernel keeps them all: listener, queue and dispatcher together.
void BM_BurstOverLoopback(benchmark::State& state) {
    std::atomic<uint64_t> screened{0};
    common::NetPorts ports;
    ports.boardUdp = 9;
    ports.stationUdp = 0;
    ports.broadcast = "127.255.255.255";
    devlink::StationOptions options = devlink::ScoutrelStationOptions(ports);
    options.senderBindAddress = "127.0.0.1";
    options.onScreened = [&](devlink::ListenVerdict, bool) { screened.fetch_add(1, std::memory_order_relaxed); };
    devlink::DatagramStation station(options);
    NullLog log;
    station::StationDatagramHooks hooks;
    station::StationDatagramRoutes routes(hooks, station, log);
    if (!station.OpenSender() || !station.StartDispatcher(routes) || station.StartLisServ() != 1) {
        state.SkipWithError("station could not start");
        return;
    }
    const auto replies = Replies();
    constexpr int kBatch = 128;
    uint64_t sent = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBurst; ++i) {
            station.sender().SendTo(replies[i % replies.size()], "127.0.0.1", station.listenerPort());
            ++sent;
            if (sent % kBatch == 0) {
                while (screened.load(std::memory_order_relaxed) < sent) std::this_thread::yield();
            }
        }
        while (screened.load(std::memory_order_relaxed) < sent) std::this_thread::yield();
    }
    station.Shutdown();
    state.counters["queue-full"] = static_cast<double>(station.listenerCounters().queueFull.load());
    state.SetItemsProcessed(static_cast<int64_t>(sent));
}
BENCHMARK(BM_BurstOverLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
