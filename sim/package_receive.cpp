/*
 * Receives a package stream on the board's side and fingerprints it. ReceiveStream counts bytes
 * from a socket and, for streams within kDigestLimit, feeds them to a ContentDigest. PullPackage
 * first connects and sends the request text, then calls ReceiveStream. DigestOf and DigestOfFile
 * compute the same digest over a string or a file, so a test can compare what arrived with what
 * was sent.
 */
#include "sim/package_receive.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "common/unique_fd.h"
#include "link/stream_socket.h"

namespace sim {

void ContentDigest::Add(const char* data, std::size_t size) {
    uint64_t h = value;
    for (std::size_t i = 0; i < size; ++i) {
        // Each byte is xored in and then multiplied. The unsigned char cast keeps bytes above 0x7F
        // from sign-extending.
        h ^= static_cast<unsigned char>(data[i]);
        h *= 1099511628211ull;
    }
    value = h;
}

uint64_t DigestOf(const std::string& bytes) {
    ContentDigest d;
    d.Add(bytes.data(), bytes.size());
    return d.value;
}

uint64_t DigestOfFile(const std::string& path, uint64_t offset) {
    common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return 0;
    // A failed open or seek gives 0. A seek past the end reads nothing and returns the initial
    // value.
    if (::lseek(fd.get(), static_cast<off_t>(offset), SEEK_SET) < 0) return 0;
    ContentDigest d;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        // A read error part-way stops the loop and returns the digest of what was read so far.
        if (n <= 0) break;
        d.Add(buffer.data(), static_cast<std::size_t>(n));
    }
    return d.value;
}

ReceivedStream ReceiveStream(int fd, uint64_t expected, int stopFd, std::chrono::milliseconds idle) {
    ReceivedStream out;
    ContentDigest digest;
    // The choice to digest is made from the expected size, up front.
    const bool digesting = expected <= kDigestLimit;
    std::vector<char> buffer(1 << 18);
    while (out.bytes < expected) {
        pollfd p[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        // The idle timeout applies to each wait, not to the whole transfer. A timeout gives 0 and
        // ends the loop.
        int n = ::poll(p, stopFd >= 0 ? 2 : 1, static_cast<int>(idle.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (stopFd >= 0 && p[1].revents) {
            out.stopped = true;
            break;
        }
        // The read is capped at what is still expected, so bytes past the package stay unread.
        const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(buffer.size(), expected - out.bytes));
        ssize_t r = ::recv(fd, buffer.data(), want, MSG_DONTWAIT);
        if (r < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (r <= 0) {
            out.closedByPeer = r == 0;
            break;
        }
        if (digesting) digest.Add(buffer.data(), static_cast<std::size_t>(r));
        out.bytes += static_cast<uint64_t>(r);
    }
    out.digested = digesting && out.bytes <= kDigestLimit;
    out.digest = out.digested ? digest.value : 0;
    return out;
}

PullResult PullPackage(const std::string& server, uint16_t port, const std::string& requestText, uint64_t expected,
                       int stopFd, std::chrono::milliseconds idle) {
    PullResult result;
    common::UniqueFd fd;
    // A failed connect returns with connected false. A short send returns connected with an empty
    // stream.
    if (!devlink::PlainConnect(fd, server, port).ok()) return result;
    result.connected = true;
    if (::send(fd.get(), requestText.data(), requestText.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(requestText.size())) {
        return result;
    }
    result.stream = ReceiveStream(fd.get(), expected, stopFd, idle);
    return result;
}

}  // namespace sim
