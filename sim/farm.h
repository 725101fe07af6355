#pragma once
// A farm of simulated boards in one process. Each board listens on its own address (127.x.y.z
// on loopback, or addresses of a network namespace) with the miner API port and the command
// service port; every board also goes to the management datagram service.
//
//   sim::Farm farm(sim::FarmOptions::Hermetic());
//   sim::Board& b = farm.AddBoard("127.20.0.1");        // a QV-J3 with every member filled
//   farm.AddBoard("127.20.0.2", sim::ModelProfile("QV-P3", "127.20.0.2"), faults);
//   std::string error;
//   ASSERT_TRUE(farm.Start(error)) << error;             // listening when it returns
//   ... connect to b.ip() on farm.ports().api / farm.ports().svc ...
//   b.WaitForApiRequests(1, 2s); b.received().apiRequests[0];
//
// Threads: one epoll loop accepts on every listener; each accepted connection is served on a
// thread of its own (threads are kept for later connections), so a silent or slow board holds
// only its own connection. Stop wakes them all through one descriptor and joins them.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/net_ports.h"
#include "common/unique_fd.h"
#include "common/wake_fd.h"
#include "common/worker_set.h"
#include "sim/board.h"
#include "sim/mgmt_service.h"
#include "sim/worker_pool.h"

namespace sim {

struct FarmOptions {
    // Ports of every board. An API, service or transfer port of 0 is chosen free at Start.
    common::NetPorts ports;
    // Hand the boards to the management datagram service (UDP, ports.boardUdp).
    bool mgmt = true;

    // Boards pull a package from the station's file server (ports.fileServer, at the address
    // the announcement came from) when told by CMD_Upgrade, and report the result.
    bool pullOnUpgrade = true;

    // Free TCP ports, no datagram service: what the TCP tests use.
    static FarmOptions Hermetic();
};

class Farm {
public:
    explicit Farm(FarmOptions options = {});
    ~Farm();
    Farm(const Farm&) = delete;
    Farm& operator=(const Farm&) = delete;

    // Boards are added before Start. A board without a profile is a QV-J3 for its address.
    Board& AddBoard(const std::string& ip);
    Board& AddBoard(const std::string& ip, BoardProfile profile, Faults faults = {});

    // Binds and listens for every board; returns once connections are accepted (or false with
    // the reason). Chosen ports (the datagram port too) are in ports() afterwards.
    bool Start(std::string& error);
    void Stop();
    bool running() const { return running_.load(); }

    const common::NetPorts& ports() const { return ports_; }
    std::size_t size() const { return slots_.size(); }
    Board& board(std::size_t index) { return *slots_.at(index).board; }
    Board* Find(const std::string& ip);
    // Where the station listens and serves its package, for a station started after the farm
    // on ports the system chose. Call after Start.
    void SetStationPorts(uint16_t stationUdp, uint16_t fileServer);
    // The boards' datagram side (what each board received); null without one or before Start.
    MgmtService* mgmt() { return mgmt_.get(); }

    // Switches a board's faults. Closing or opening a port is in effect when this returns.
    bool SetFaults(Board& board, const Faults& faults, std::string* error = nullptr);

private:
    enum class Mode { Closed, Open, Unreachable };
    struct Listener {
        common::UniqueFd fd;
        common::UniqueFd filler;  // the connection that keeps an unreachable port's queue full
        Mode mode = Mode::Closed;
    };
    struct Slot {
        std::unique_ptr<Board> board;
        Listener api;
        Listener svc;
        Listener transfer;
    };
    enum class Service { Api, Svc, Transfer };

    bool OpenAll(std::string& error, int& code);
    void CloseAll();
    bool Reconcile(std::string& error, int& code);
    bool Apply(const std::string& ip, uint16_t port, Mode mode, Listener& listener, std::string& error, int& code);
    // A fresh epoll set over the stop and wake descriptors and every open listener.
    bool WatchListeners();
    void Loop();
    void Accept(Board& board, Service service, int listenFd);
    void ServeApi(Board& board, common::UniqueFd fd);
    void ServeSvc(Board& board, common::UniqueFd fd);
    void ServeUpgrade(Board& board, int fd, const std::string& packet, const Faults& faults);
    void ServeTransfer(Board& board, common::UniqueFd fd);
    std::optional<int32_t> StartPull(const MgmtUpgradeRequest& request);

    FarmOptions options_;
    common::NetPorts ports_;
    std::vector<Slot> slots_;
    std::unique_ptr<MgmtService> mgmt_;
    common::WakeFd stopFd_;  // readable once Stop begins; never drained
    common::WakeFd wakeFd_;  // asks the loop to reconcile the listeners
    struct Watched {
        Board* board;
        Service service;
        int fd;
    };
    common::UniqueFd epoll_;        // the loop's set; replaced after each reconcile
    std::vector<Watched> watched_;  // by the index each event carries (0 stop, 1 wake)
    std::thread loop_;
    WorkerPool connections_;  // serves each accepted connection
    std::atomic<bool> running_{false};

    std::mutex mutex_;  // guards the reconcile hand-over below
    std::condition_variable reconciled_;
    uint64_t reconcileRequested_ = 0;
    uint64_t reconcileDone_ = 0;
    std::string reconcileError_;

    std::atomic<uint16_t> fileServerPort_{0};   // where boards pull a package from
    std::mutex pullMutex_;                      // guards the one below
    std::unique_ptr<common::WorkerSet> pulls_;  // packages being pulled for CMD_Upgrade; null while stopped
};

}  // namespace sim
