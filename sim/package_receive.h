#pragma once
// The boards' side of a package transfer: reading the stream a station pushes to the
// transfer port, and pulling a package from the station's file server. Content is checked
// by a running digest, so that a test can tell a package that arrived whole and in order
// from one that merely has the right length.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "link/file_server_request.h"

namespace sim {

// FNV-1a, 64 bits, over the bytes in order.
struct ContentDigest {
    uint64_t value = 14695981039346656037ull;
    void Add(const char* data, std::size_t size);
};
uint64_t DigestOf(const std::string& bytes);
// The digest of a file read from `offset` to its end; 0 when it cannot be read.
uint64_t DigestOfFile(const std::string& path, uint64_t offset = 0);

// Packages larger than this are only counted: the benchmark's gigabyte must not be held up.
inline constexpr uint64_t kDigestLimit = 64ull * 1024 * 1024;

struct ReceivedStream {
    uint64_t bytes = 0;
    uint64_t digest = 0;  // of the bytes, when their count stays within kDigestLimit
    bool digested = false;
    bool closedByPeer = false;
    bool stopped = false;  // the farm stopped meanwhile
};

// Reads from fd until `expected` bytes have come (more are not read), the peer closes, nothing
// comes for `idle`, or stopFd becomes readable.
ReceivedStream ReceiveStream(int fd, uint64_t expected, int stopFd, std::chrono::milliseconds idle);

struct PullResult {
    bool connected = false;
    ReceivedStream stream;
};

// Connects to the file server, sends the request text and reads up to `expected` bytes,
// then closes, as a board does once it holds the package.
PullResult PullPackage(const std::string& server, uint16_t port, const std::string& requestText, uint64_t expected,
                       int stopFd, std::chrono::milliseconds idle);

}  // namespace sim
