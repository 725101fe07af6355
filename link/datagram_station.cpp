/*
 * Builds each program's options and wires a station together. The sender gets the shared targets,
 * the listener fills the queue, and the dispatcher drains it once started. One run flag is passed
 * to both listener and dispatcher; StartDispatcher and StartLisServ set it, and Shutdown clears it
 * before stopping them.
 */
#include "link/datagram_station.h"

namespace devlink {

namespace {

// The listener keeps a pointer to filter, so the station's filter_ must outlive it. Only Scoutrel
// gets the filter and the all-boards substitution.
ListenerOptions ListenerFor(const StationOptions& o, const AddressFilter& filter) {
    ListenerOptions l;
    l.address = o.listenAddress;
    l.port = o.ports.stationUdp;
    l.receiveSize = o.receiveSize;
    l.receiveTimeout = o.receiveTimeout;
    if (o.kind == StationKind::Scoutrel) {
        l.rules.filter = &filter;
        l.rules.substituteAllBoards = true;
        l.bindFailureMessage = kScoutrelBindFailure;
    } else {
        l.bindFailureMessage = kRigvaneBindFailure;
    }
    l.trace = o.trace;
    l.onScreened = o.onScreened;
    return l;
}

SenderOptions SenderFor(const StationOptions& o) {
    SenderOptions s;
    s.ports = o.ports;
    s.bindAddress = o.senderBindAddress;
    s.trace = o.trace;
    return s;
}

}  // namespace

StationOptions ScoutrelStationOptions(const common::NetPorts& ports) {
    StationOptions o;
    o.kind = StationKind::Scoutrel;
    o.ports = ports;
    o.queueBuffers = 256;
    o.queueBufferSize = 10240;
    o.receiveSize = 10240;
    o.receiveTimeout = std::chrono::milliseconds(0);
    return o;
}

StationOptions RigvaneStationOptions(const common::NetPorts& ports) {
    StationOptions o;
    o.kind = StationKind::Rigvane;
    o.ports = ports;
    o.queueBuffers = 1000;
    o.queueBufferSize = 256;
    o.receiveSize = 512;
    o.receiveTimeout = std::chrono::seconds(2);
    return o;
}

// The initializers read options_, not the parameter, because options_ is initialized first from
// the moved parameter. filter_ and targets_ are declared before the sender and listener that take
// them.
DatagramStation::DatagramStation(StationOptions options)
    : options_(std::move(options)),
      sender_(SenderFor(options_), targets_),
      queue_(options_.queueBuffers, options_.queueBufferSize),
      listener_(ListenerFor(options_, filter_), queue_, run_, options_.prompter) {}

DatagramStation::~DatagramStation() { Shutdown(); }

bool DatagramStation::OpenSender() { return sender_.Open(); }

bool DatagramStation::StartDispatcher(DatagramRoutes& routes) {
    // A second call keeps the running dispatcher and ignores the new routes.
    if (dispatcher_) return true;
    const common::Clock& clock = options_.clock ? *options_.clock : common::DefaultClock();
    run_.store(true);
    dispatcher_ = std::make_unique<DatagramDispatcher>(queue_, run_, targets_, routes, clock);
    if (!dispatcher_->Start()) {
        dispatcher_.reset();
        // A failed start leaves no dispatcher and the run flag cleared.
        run_.store(false);
        return false;
    }
    return true;
}

int DatagramStation::StartLisServ() {
    run_.store(true);
    return listener_.StartLisServ();
}

void DatagramStation::Shutdown() {
    // The flag is cleared first, before the listener is stopped and the dispatcher joined; the
    // sender is closed last.
    run_.store(false);
    listener_.Stop();
    if (dispatcher_) {
        dispatcher_->Join();
        dispatcher_.reset();
    }
    sender_.Close();
}

}  // namespace devlink
