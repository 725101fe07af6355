#pragma once
// One simulated board: its profile, the state its commands change, its faults and a record of
// everything it received. Safe to use from the farm's connection threads and the test at once.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/board_profile.h"
#include "sim/board_replies.h"

namespace sim {

// One package as it reached the board.
struct PackageArrival {
    uint64_t expected = 0;  // the size announced
    uint64_t bytes = 0;     // what arrived
    uint64_t digest = 0;    // DigestOf the bytes (packages up to kDigestLimit)
    std::string request;    // a pull's request text
};

// What a board was sent, in arrival order. A long-running farm keeps only the latest
// kKeptRecords of each list; the totals count everything.
struct Received {
    static constexpr std::size_t kKeptRecords = 4096;
    std::vector<std::string> apiRequests;  // request bytes of each API connection
    std::vector<std::string> svcPackets;   // bytes of each command-service request (1044 when whole)
    std::size_t apiRequestTotal = 0;
    std::size_t svcPacketTotal = 0;
    int apiConnections = 0;  // accepted, whether a request came or not
    int svcConnections = 0;
    int transferConnections = 0;         // on the firmware transfer port
    std::vector<PackageArrival> pushes;  // packages pushed to the transfer port
    std::vector<PackageArrival> pulls;   // packages pulled from a station's file server
};

class Board {
public:
    Board(std::string ip, BoardProfile profile, Faults faults);

    const std::string& ip() const { return ip_; }
    // The profile may be edited until the farm starts; the farm then keeps pointers into it.
    BoardProfile& profile() { return profile_; }
    const BoardProfile& profile() const { return profile_; }

    Faults faults() const;
    BoardState state() const;
    Received received() const;
    void ClearReceived();

    // Block until the board has recorded that many requests (counting from the start or the
    // last ClearReceived), or the time is up. True when they arrived.
    bool WaitForApiRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    bool WaitForSvcPackets(std::size_t count, std::chrono::milliseconds timeout) const;

    // A push: the command service announces a package of `size` bytes; the transfer port
    // records it as it arrives; the command service waits for it (false when the time is up
    // or the farm stops).
    void ExpectPush(uint64_t size);
    uint64_t expectedPush() const;
    void RecordPush(const PackageArrival& arrival);
    std::optional<PackageArrival> WaitPush(std::size_t count, std::chrono::milliseconds timeout) const;
    void NoteTransferConnection();
    void RecordPull(const PackageArrival& arrival);
    bool WaitForPulls(std::size_t count, std::chrono::milliseconds timeout) const;
    // Wakes every wait of the board for good (the farm stops).
    void Halt();

    // The miner's running seconds now.
    long long Elapsed() const;

    // Called by the farm's connection threads.
    void NoteApiConnection();
    // True while the API's lost replies (Faults) are not all spent; counts one.
    bool LoseApiReply();
    void NoteSvcConnection();
    void RecordApi(std::string_view request);
    void RecordSvc(std::string_view packet);
    // Records the request and returns the reply text to send (its NUL included).
    std::string AnswerApi(std::string_view request, const Faults& faults);
    // Records the packet and returns what to send back.
    SvcAnswer AnswerSvc(std::string_view packet, const Faults& faults);

private:
    friend class Farm;
    void SetFaults(const Faults& faults);
    void KeepApi(std::string_view request);  // with mutex_ held
    void KeepSvc(std::string_view packet);   // with mutex_ held

    const std::string ip_;
    BoardProfile profile_;
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();

    mutable std::mutex mutex_;  // guards everything below
    mutable std::condition_variable changed_;
    Faults faults_;
    BoardState state_;
    Received received_;
    int apiRepliesLost_ = 0;  // since the faults were last set
    uint64_t expectedPush_ = 0;
    bool halted_ = false;
};

}  // namespace sim
