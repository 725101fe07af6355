#pragma once
// The boards' management service on UDP. One socket, bound to every local address on the
// boards' port, receives for all boards and answers for each from the board's own address
// (IP_PKTINFO), so a broadcast reaches every board deterministically: per-board sockets bound
// to 127.x addresses would not see a broadcast, and several sockets bound to the wildcard
// address with SO_REUSEPORT would split datagrams among themselves. A datagram sent to one
// board's address reaches that board only; one sent to a broadcast address reaches every
// board. Replies go to the sender's address on the station's port. A board given a new static
// address answers from it from then on, so that address must be local (any 127.x on
// loopback, or one assigned in the farm's namespace); its TCP services stay where they were.
//
// Start() returns once the socket is bound: from then on nothing sent to the boards is lost,
// so tests never wait a guessed time for it to come up.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/net_ports.h"
#include "common/unique_fd.h"
#include "common/wake_fd.h"
#include "link/dev_package.h"
#include "sim/mgmt_profile.h"

namespace sim {

// One datagram as a board received it.
struct MgmtReceived {
    std::string from;  // sender's address
    std::string to;    // destination address (a broadcast address or the board's own)
    uint32_t type = 0;
    uint16_t code = 0;   // commands only
    bool forMe = false;  // addressed to this board (by MAC, or to every board)
    devlink::Bytes bytes;
};

// An upgrade announcement, for the handler of the package pull.
struct MgmtUpgradeRequest {
    std::string board;    // the key the board was added with
    std::string address;  // its address now
    std::string station;  // the address the announcement came from
    std::string target;   // the target text to report back
    uint64_t packageSize = 0;
};

class MgmtService {
public:
    explicit MgmtService(const common::NetPorts& ports);
    ~MgmtService();
    MgmtService(const MgmtService&) = delete;
    MgmtService& operator=(const MgmtService&) = delete;

    // The profile is copied; ip is the board's address and its key in every call below.
    void AddBoard(const std::string& ip, const MgmtProfile* profile);
    // Binds the boards' port (0 = let the system choose; see port()) and starts answering.
    bool Start(std::string& error);
    void Stop();

    uint16_t port() const { return boundPort_.load(); }
    // Where replies go; a test whose station listens on a port the system chose sets it here.
    void SetStationPort(uint16_t port) { stationPort_.store(port); }

    // Changes a board's profile while the service runs.
    void UpdateBoard(const std::string& ip, const std::function<void(MgmtProfile&)>& change);

    // The board sends a search reply with a non-empty mark, as when its button is pressed: to
    // the broadcast address (or `to`) on the station's port.
    bool Announce(const std::string& ip, const std::string& mark = "f", const std::string& to = {});

    // Called on the service's thread for each upgrade announcement. A value is reported at
    // once; nothing means the handler reports later with ReportUpgrade. Without a handler the
    // profile's upgradeResult is reported.
    using UpgradeHandler = std::function<std::optional<int32_t>(const MgmtUpgradeRequest&)>;
    void SetUpgradeHandler(UpgradeHandler handler);
    bool ReportUpgrade(const MgmtUpgradeRequest& request, int32_t result);

    // What a board received, in order.
    std::vector<MgmtReceived> Received(const std::string& ip) const;
    // Waits until the board has received `count` datagrams that `match` accepts.
    bool WaitReceived(const std::string& ip, const std::function<bool(const MgmtReceived&)>& match, std::size_t count,
                      std::chrono::milliseconds timeout) const;

    // A board's state now.
    std::string Address(const std::string& ip) const;
    std::string DeviceName(const std::string& ip) const;
    std::string PoolsJson(const std::string& ip) const;
    devlink::E2Block E2(const std::string& ip) const;
    int BlinkCount(const std::string& ip) const;
    int RestartCount(const std::string& ip) const;
    int RebootCount(const std::string& ip) const;
    uint64_t sendErrors() const { return sendErrors_.load(); }

private:
    struct Board {
        std::string key;  // the address it was added with
        MgmtProfile profile;
        std::string address;
        std::string mask;
        std::string gateway;
        std::string deviceName;
        std::string poolsJson;
        devlink::E2Block e2;
        int blinks = 0;
        int restarts = 0;
        int reboots = 0;
        std::vector<MgmtReceived> received;
    };
    struct Outgoing {
        std::string source;
        std::string destination;
        uint16_t port;
        devlink::Bytes bytes;
    };

    // Replies and upgrade announcements gathered under the lock, sent after it.
    struct Pending {
        std::vector<Outgoing> out;
        std::vector<MgmtUpgradeRequest> upgrades;
    };

    void Serve();
    void Handle(std::span<const uint8_t> datagram, uint32_t fromHost, uint32_t toHost);
    static MgmtReceived Describe(std::span<const uint8_t> datagram, const std::string& mac);
    void HandleForBoard(Board& board, std::span<const uint8_t> datagram, const std::string& from, Pending& pending);
    void HandleCommand(Board& board, const devlink::CommandRequest& request, const std::string& from, Pending& pending);
    devlink::DevRecord RecordOf(const Board& board) const;
    devlink::Bytes RecordDatagram(uint32_t type, const Board& board, const devlink::DevRecord& record) const;
    bool IsBroadcast(uint32_t toHost) const;
    bool SendFrom(const std::string& source, const std::string& destination, uint16_t port,
                  std::span<const uint8_t> bytes);

    common::NetPorts ports_;
    std::atomic<uint16_t> boundPort_{0};
    std::atomic<uint16_t> stationPort_;
    common::UniqueFd fd_;
    common::WakeFd wake_;
    std::thread thread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, Board> boards_;  // by the address each board was added with; guarded by mutex_
    UpgradeHandler upgradeHandler_;        // guarded by mutex_
    std::atomic<uint64_t> sendErrors_{0};
};

}  // namespace sim
