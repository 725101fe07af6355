#pragma once
// A LAN host flooding a station's listener: device-name reports sent to a loopback port as
// fast as loopback takes them, from a thread of its own, until stopped.
#include <atomic>
#include <cstdint>
#include <thread>

#include "common/unique_fd.h"

namespace test_support {

class DatagramFlood {
public:
    explicit DatagramFlood(uint16_t port);
    ~DatagramFlood() { Stop(); }
    DatagramFlood(const DatagramFlood&) = delete;
    DatagramFlood& operator=(const DatagramFlood&) = delete;

    void Stop();
    uint64_t sent() const { return sent_.load(); }

private:
    common::UniqueFd fd_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> sent_{0};
    std::thread thread_;
};

// The threads of this process now.
int ThreadCount();

}  // namespace test_support
