#include "link/datagram_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "common/ipv4.h"
#include "common/log_sink.h"
#include "link/stream_socket.h"

namespace devlink {

DatagramListener::DatagramListener(ListenerOptions options, PacketQueue& queue, std::atomic<bool>& run,
                                   common::Prompter* prompter)
    : options_(std::move(options)), queue_(queue), run_(run), prompter_(prompter) {}

DatagramListener::~DatagramListener() { Stop(); }

void DatagramListener::Trace(std::string_view line) const {
    if (options_.trace) {
        options_.trace(line);
    } else {
        common::Trace(line);
    }
}

int DatagramListener::StartLisServ() {
    if (thread_.joinable()) return 1;
    auto inform = [&](const std::string& text) {
        if (prompter_) prompter_->Inform(text);
    };
    fd_.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd_) {
        inform(kListenSocketFailure);
        return 0;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(options_.port);
    addr.sin_addr.s_addr = htonl(common::ParseIpv4(options_.address).value_or(INADDR_ANY));
    // No SO_REUSEADDR: a port held by another of the maker's tools must fail here.
    if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        fd_.reset();
        inform(options_.bindFailureMessage);
        return 0;
    }
    // A broadcast search is answered by every board at once. The kernel's default buffer holds
    // a couple of hundred replies; a farm sends thousands, and whatever overflows is lost.
    // SO_RCVBUFFORCE passes rmem_max where the program may; otherwise take what is allowed.
    constexpr int kReceiveBufferBytes = 8 << 20;
    if (::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBufferBytes, sizeof kReceiveBufferBytes) != 0) {
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);
    }
    socklen_t len = sizeof addr;
    if (::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len) == 0) boundPort_ = ntohs(addr.sin_port);
    if (options_.receiveTimeout.count() > 0 && !SetReceiveTimeout(fd_.get(), options_.receiveTimeout)) {
        Trace("setsockopt for listen socket failed\n");
    }
    if (!wake_.Open()) {
        fd_.reset();
        run_.store(false);
        return 0;
    }
    buffer_.reset(new uint8_t[options_.receiveSize]);
    try {
        thread_ = std::thread([this] { ServThdFunc(); });
    } catch (const std::system_error&) {
        run_.store(false);
        fd_.reset();
        return 0;
    }
    return 1;
}

void DatagramListener::Stop() {
    if (thread_.joinable()) {
        wake_.Wake();
        thread_.join();
    }
    fd_.reset();
    wake_.Close();
}

void DatagramListener::ServThdFunc() {
    const std::size_t capacity = options_.receiveSize;
    auto buf = std::span<uint8_t>(buffer_.get(), capacity);
    pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
    const int waitMs = options_.receiveTimeout.count() > 0 ? static_cast<int>(options_.receiveTimeout.count()) : -1;
    while (run_.load()) {
        int ready = ::poll(fds, 2, waitMs);
        if (ready < 0 && errno != EINTR) {
            Trace("poll on listen socket failed\n");
            break;
        }
        if (ready <= 0) continue;
        if (fds[1].revents) break;
        if (!(fds[0].revents & (POLLIN | POLLERR))) continue;

        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        ssize_t n =
            ::recvfrom(fd_.get(), buf.data(), capacity, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            counters_.receiveErrors.fetch_add(1, std::memory_order_relaxed);
            char line[64];
            std::snprintf(line, sizeof line, "recvfrom on listen socket failed %d\n", errno);
            Trace(line);
            continue;
        }
        counters_.received.fetch_add(1, std::memory_order_relaxed);
        auto length = static_cast<std::size_t>(n);
        ListenVerdict verdict = ScreenDatagram(buf, length, ntohl(from.sin_addr.s_addr), options_.rules);
        bool queued = false;
        switch (verdict) {
            case ListenVerdict::Queue:
                queued = queue_.Put(std::span<const uint8_t>(buf.data(), length), ntohl(from.sin_addr.s_addr));
                (queued ? counters_.queued : counters_.queueFull).fetch_add(1, std::memory_order_relaxed);
                break;
            case ListenVerdict::Short:
            case ListenVerdict::WrongMagic:
                counters_.wrongMagic.fetch_add(1, std::memory_order_relaxed);
                break;
            case ListenVerdict::Request:
                counters_.requests.fetch_add(1, std::memory_order_relaxed);
                break;
            case ListenVerdict::Filtered:
                counters_.filtered.fetch_add(1, std::memory_order_relaxed);
                break;
        }
        if (options_.onScreened) options_.onScreened(verdict, queued);
    }
}

}  // namespace devlink
