/*
 * Sends device-name reports to a loopback UDP port from a background thread until Stop, counting
 * each datagram the kernel accepts. ThreadCount reads this process's task list, so a test can
 * compare thread numbers before and after a flood.
 */
#include "support/datagram_flood.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>

#include "link/dev_package.h"

namespace test_support {

DatagramFlood::DatagramFlood(uint16_t port) {
    fd_.reset(::socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The thread takes the destination by value and builds the report once, then sends bursts of
    // 64 with a yield between bursts. It checks stop_ only between bursts. A send that fails is
    // not counted in sent_.
    thread_ = std::thread([this, to] {
        const devlink::Bytes report = devlink::BuildTextReport("0200AABBCC01", devlink::CMD_ReadName, 1, "flooded");
        while (!stop_.load()) {
            for (int i = 0; i < 64; ++i) {
                if (::sendto(fd_.get(), report.data(), report.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                             sizeof to) > 0) {
                    sent_.fetch_add(1);
                }
            }
            std::this_thread::yield();
        }
    });
}

// Once the thread is joined, joinable() is false, so a later call, such as the destructor's after
// an explicit Stop, returns without joining again.
void DatagramFlood::Stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
}

int ThreadCount() {
    int n = 0;
    // /proc/self/task holds one entry per thread of the process.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

}  // namespace test_support
