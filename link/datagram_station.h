#pragma once
// The datagram side of a station, as one program wires it: the sending socket, the packet
// queue, the dispatcher and the listener, with the state they share. Both programs use it;
// they differ in the queue's size, the listener's receive size and time-out, Scoutrel's address
// filter and target substitution, and the wording of one start-up message.
//
//   devlink::DatagramStation link(devlink::ScoutrelStationOptions(ports));
//   link.OpenSender();                        // false: the window says the socket failed
//   station::StationDatagramRoutes routes(hooks, link, log);
//   link.StartDispatcher(routes);
//   link.StartLisServ();                      // 0: the operator has been told why
//   link.sender().SendSearch();
//   ...
//   link.Shutdown();                          // also done by the destructor
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "common/clock.h"
#include "common/net_ports.h"
#include "common/prompter.h"
#include "link/datagram_dispatcher.h"
#include "link/datagram_filter.h"
#include "link/datagram_listener.h"
#include "link/datagram_queue.h"
#include "link/datagram_sender.h"
#include "link/datagram_state.h"

namespace devlink {

enum class StationKind { Scoutrel, Rigvane };

struct StationOptions {
    StationKind kind = StationKind::Scoutrel;
    common::NetPorts ports;
    std::size_t queueBuffers = 256;
    std::size_t queueBufferSize = 10240;
    std::size_t receiveSize = 10240;
    std::chrono::milliseconds receiveTimeout{0};
    std::optional<std::string> senderBindAddress;  // default: the default route's address
    std::string listenAddress = "0.0.0.0";
    TraceFn trace;                         // standard error when empty
    common::Prompter* prompter = nullptr;  // start-up messages; none when null
    const common::Clock* clock = nullptr;  // report times; the system clock when null
    std::function<void(ListenVerdict, bool queued)> onScreened;
};

// 256 buffers of 10240 bytes, receives up to 10240 bytes, address filter and substitution.
StationOptions ScoutrelStationOptions(const common::NetPorts& ports);
// 1000 buffers of 256 bytes, receives up to 512 bytes with a 2000 ms time-out.
StationOptions RigvaneStationOptions(const common::NetPorts& ports);

class DatagramStation {
public:
    explicit DatagramStation(StationOptions options);
    ~DatagramStation();
    DatagramStation(const DatagramStation&) = delete;
    DatagramStation& operator=(const DatagramStation&) = delete;

    bool OpenSender();
    // Sets the run flag and starts the dispatcher with the program's routes (which must outlive
    // the station's run). False when the thread cannot start.
    bool StartDispatcher(DatagramRoutes& routes);
    // 1 or 0 as the listener's StartLisServ.
    int StartLisServ();
    // Clears the run flag, ends both threads, closes the sockets.
    void Shutdown();

    const StationOptions& options() const { return options_; }
    bool running() const { return run_.load(); }
    DatagramSender& sender() { return sender_; }
    DatagramTargets& targets() { return targets_; }
    ReportEvent& reportEvent() { return reportEvent_; }
    AddressFilter& addressFilter() { return filter_; }
    PacketQueue& queue() { return queue_; }
    const ListenerCounters& listenerCounters() const { return listener_.counters(); }
    // The port the listener is bound to (the one the system chose when the options say 0).
    uint16_t listenerPort() const { return listener_.boundPort(); }
    const DatagramDispatcher* dispatcher() const { return dispatcher_.get(); }

private:
    StationOptions options_;
    std::atomic<bool> run_{false};
    DatagramTargets targets_;
    ReportEvent reportEvent_;
    AddressFilter filter_;
    DatagramSender sender_;
    PacketQueue queue_;
    DatagramListener listener_;
    std::unique_ptr<DatagramDispatcher> dispatcher_;
};

}  // namespace devlink
