// Every management datagram a station can hear: screened as the listeners screen it, then
// routed by Rigvane's and Scoutrel's dispatchers with their own routes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/clock.h"
#include "common/log_sink.h"
#include "farm/core/datagram_routes.h"
#include "link/datagram_dispatcher.h"
#include "link/datagram_filter.h"
#include "link/datagram_queue.h"
#include "link/dev_package.h"
#include "station/core/datagram_listing.h"
#include "station/core/datagram_routes.h"

namespace {

// These sinks discard every line, so only parsing and routing run, with no output.
class NullLog : public common::LogSink {
public:
    void Append(common::LogPane, std::string_view, bool) override {}
};
class NullStationLog : public common::StationLogSink {
public:
    void Append(std::string_view, common::LineFormat, bool) override {}
};

// This is the listener's buffer size. Longer inputs are cut to 2048 bytes before screening.
constexpr std::size_t kBuffer = 2048;

// Each call builds a fresh one-slot queue and dispatcher, so each set of routes sees only this one
// datagram. A zero timeout keeps DispatchOne from waiting once the queue is empty.
void Dispatch(const std::vector<uint8_t>& bytes, devlink::DatagramRoutes& routes,
              const devlink::DatagramTargets& targets) {
    devlink::PacketQueue queue(1, kBuffer);
    std::atomic<bool> run{true};
    devlink::DatagramDispatcher dispatcher(queue, run, targets, routes, common::DefaultClock());
    queue.Put(bytes);
    dispatcher.DispatchOne(std::chrono::milliseconds(0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> in(data, size);
    devlink::DevPackage package;
    devlink::ParseDevPackage(in, package);
    devlink::DevRecord record;
    // The search listing reads only datagrams that parse as a device record.
    if (devlink::ParseDevRecord(in, record)) {
        station::SearchListing listing(common::Lang::En);
        listing.Update(record, size);
        // A second update with the same record runs the path for a record that is already listed.
        listing.Update(record, size);
        station::ShownHostName(record.hostName);
    }

    // The listener screens in a buffer of its own size, where the substitution may write.
    std::vector<uint8_t> buf(kBuffer, 0);
    // The rest of buf stays zero-filled, so the screen may write past the received bytes without
    // reading stale data.
    std::memcpy(buf.data(), data, std::min(size, kBuffer));
    devlink::AddressFilter filter;
    filter.Set(255, 1, 200);
    devlink::ListenRules rules{&filter, true};
    if (devlink::ScreenDatagram(buf, std::min(size, kBuffer), 0x0A000001, rules) != devlink::ListenVerdict::Queue) {
        return 0;
    }
    // The buffer is trimmed back to the received length, so dispatch sees those bytes as the
    // screen left them.
    buf.resize(std::min(size, kBuffer));

    devlink::DatagramTargets targets;
    targets.SetLastTargetAndAddress("0A0B0C0D0E0F", "10.0.0.1");
    NullLog log;
    farm::FarmDatagramHooks farmHooks;
    devlink::ReportEvent event;
    farm::FarmDatagramRoutes farmRoutes(farmHooks, targets, event, log);
    // Both dispatchers get the same screened bytes and share targets and event.
    Dispatch(buf, farmRoutes, targets);

    NullStationLog stationLog;
    station::StationDatagramHooks stationHooks;
    station::StationDatagramRoutes stationRoutes(stationHooks, targets, event, stationLog);
    Dispatch(buf, stationRoutes, targets);
    return 0;
}
