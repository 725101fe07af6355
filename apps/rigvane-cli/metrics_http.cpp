/*
 * Runs a single-threaded, non-blocking HTTP server on epoll that answers each connection once,
 * with the exposition text or an error response. Bind creates the listening socket and Serve runs
 * the loop. Stop sets stopped_ and wakes the wait through wake_, and both of these are atomic or
 * descriptor-based so it can come from another thread. Inside Serve, each connection first reads a
 * request head and then writes an answer. The lambdas read, answer, write and drop share a local
 * connections map and an arrival list ordered by age. That order lets the oldest unanswered client
 * be evicted when the connection cap or the descriptors run out.
 */
#include "apps/rigvane-cli/metrics_http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <list>
#include <thread>
#include <unordered_map>
#include <vector>

#include "farm/app/metrics_http_answer.h"

namespace rigvane_cli {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// One client's state. head gathers request bytes until the blank line, then answering flips and
// response and sent track the reply. deadline is the request time-out while reading and the write
// time-out while answering.
struct MetricsHttpServer::Connection {
    common::UniqueFd fd;
    Clock::time_point deadline;
    std::string head;
    bool answering = false;
    std::string response;
    std::size_t sent = 0;
    // Kept so that drop can erase this connection from the arrival list in constant time.
    std::list<int>::iterator age;  // place in the order of arrival
};

MetricsHttpServer::MetricsHttpServer(Source exposition, HttpLimits limits)
    : exposition_(std::move(exposition)), limits_(limits) {
    wake_.Open();
}

MetricsHttpServer::~MetricsHttpServer() { Stop(); }

// IPv6 is chosen when the host contains a colon, IPv4 otherwise. inet_pton does no name lookup, so
// the host must be a numeric literal. The port returned is the one getsockname reports, so port 0
// yields the port the kernel picked.
int MetricsHttpServer::Bind(const common::ListenAddress& address) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_INET;
    if (address.host.find(':') != std::string::npos) {
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&storage);
        a6->sin6_family = family = AF_INET6;
        a6->sin6_port = htons(static_cast<uint16_t>(address.port));
        if (::inet_pton(AF_INET6, address.host.c_str(), &a6->sin6_addr) != 1) return -1;
        length = sizeof *a6;
    } else {
        auto* a4 = reinterpret_cast<sockaddr_in*>(&storage);
        a4->sin_family = AF_INET;
        a4->sin_port = htons(static_cast<uint16_t>(address.port));
        if (::inet_pton(AF_INET, address.host.c_str(), &a4->sin_addr) != 1) return -1;
        length = sizeof *a4;
    }
    common::UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) return -1;
    const int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // V6ONLY keeps an IPv6 listener from also taking IPv4 connections.
    if (family == AF_INET6) ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&storage), length) != 0) return -1;
    if (::listen(fd.get(), SOMAXCONN) != 0) return -1;
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &boundLength) != 0) return -1;
    // listener_ is replaced only on success. On any earlier failure the local fd closes and
    // listener_ keeps what it had.
    listener_ = std::move(fd);
    return family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                              : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

void MetricsHttpServer::Stop() {
    // The flag is set before the wake so that epoll_wait's return finds it. A Stop before Serve
    // leaves the flag set, so the loop never runs.
    stopped_.store(true);
    wake_.Wake();
}

bool MetricsHttpServer::Serve() {
    // Serve needs an earlier successful Bind, and a wake descriptor the constructor managed to
    // open.
    if (!listener_ || !wake_.isOpen()) return false;
    common::UniqueFd epoll(::epoll_create1(EPOLL_CLOEXEC));
    if (!epoll) return false;
    auto watch = [&](int fd, uint32_t events, int op) {
        epoll_event e{};
        e.events = events;
        e.data.fd = fd;
        return ::epoll_ctl(epoll.get(), op, fd, &e) == 0;
    };
    if (!watch(listener_.get(), EPOLLIN, EPOLL_CTL_ADD) || !watch(wake_.fd(), EPOLLIN, EPOLL_CTL_ADD)) return false;

    std::unordered_map<int, Connection> connections;
    std::list<int> arrival;  // oldest first
    auto drop = [&](int fd) {
        auto it = connections.find(fd);
        if (it == connections.end()) return;
        ::epoll_ctl(epoll.get(), EPOLL_CTL_DEL, fd, nullptr);
        arrival.erase(it->second.age);
        connections.erase(it);  // closes the descriptor
    };
    // Frees the read buffer's memory, moves the socket from read to write readiness, and restarts
    // the deadline with writeTimeout.
    auto answer = [&](Connection& c, std::string response) {
        c.answering = true;
        c.head.clear();
        c.head.shrink_to_fit();
        c.response = std::move(response);
        c.deadline = Clock::now() + limits_.writeTimeout;
        watch(c.fd.get(), EPOLLOUT, EPOLL_CTL_MOD);
    };
    // Writes what the socket takes; true when the connection is done with.
    auto write = [&](Connection& c) {
        while (c.sent < c.response.size()) {
            const ssize_t n =
                ::send(c.fd.get(), c.response.data() + c.sent, c.response.size() - c.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
            // A zero return or any error other than would-block ends the connection.
            if (n <= 0) return true;
            c.sent += static_cast<std::size_t>(n);
        }
        ::shutdown(c.fd.get(), SHUT_WR);
        return true;
    };
    // Reads what has come; true when the connection is done with.
    auto read = [&](Connection& c) {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(c.fd.get(), buf, sizeof buf, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
            if (n <= 0) return true;
            // The search restarts 3 bytes back so that a terminator split across reads is still
            // found, as when one read ends in "\r\n\r" and the next brings "\n".
            const std::size_t from = c.head.size() >= 3 ? c.head.size() - 3 : 0;
            c.head.append(buf, static_cast<std::size_t>(n));
            const std::size_t end = c.head.find("\r\n\r\n", from);
            // Until a terminator arrives, the whole buffer counts against maxHeadBytes.
            std::size_t headBytes = end == std::string::npos ? c.head.size() : end;
            if (headBytes > limits_.maxHeadBytes) {
                answer(c, farm_app::HttpErrorResponse(431, "request head too large\n"));
                return write(c);
            }
            // A complete head with N fields holds N newlines before the terminator. A partial head
            // can hold one more, from the end of its last line.
            std::size_t lines =
                std::count(c.head.begin(), c.head.begin() + static_cast<std::ptrdiff_t>(headBytes), '\n');
            if (lines > limits_.maxHeaders + 1) {
                answer(c, farm_app::HttpErrorResponse(431, "too many header fields\n"));
                return write(c);
            }
            if (end != std::string::npos) {
                // Bytes after the terminator are discarded, because only the head is used.
                c.head.resize(end);
                // The source is called once for each request. A missing source, or one that
                // returns null, passes a null pointer to HttpResponseFor.
                const std::shared_ptr<const std::string> text = exposition_ ? exposition_() : nullptr;
                answer(c, farm_app::HttpResponseFor(c.head, text.get()));
                return write(c);
            }
        }
    };

    serving_.store(true);
    std::vector<epoll_event> events(64);
    while (!stopped_.load()) {
        // The next deadline bounds the wait, so a silent client is dropped on time.
        const auto now = Clock::now();
        // The wait is one second at most, or until the nearest deadline plus 1 ms so that the
        // deadline has passed on wake-up. A deadline already past gives a negative value, which is
        // clamped to 0.
        auto wait = std::chrono::milliseconds(1000);
        for (auto& [fd, c] : connections) {
            wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(c.deadline - now) +
                                      std::chrono::milliseconds(1));
        }
        const int n = ::epoll_wait(epoll.get(), events.data(), static_cast<int>(events.size()),
                                   static_cast<int>(std::max<long long>(wait.count(), 0)));
        // EINTR just reruns the loop. Any other failure ends the loop, and Serve still returns
        // true.
        if (n < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            const int fd = events[static_cast<std::size_t>(i)].data.fd;
            // Wake and listener events need no work here. The loop condition reads stopped_, and
            // accepting is done on every pass further down.
            if (fd == wake_.fd()) continue;
            if (fd == listener_.get()) continue;  // taken below
            auto it = connections.find(fd);
            if (it == connections.end()) continue;
            Connection& c = it->second;
            const bool done = c.answering ? write(c) : read(c);
            if (done) drop(fd);
        }
        // The oldest connection still without a whole request, or -1.
        auto oldestWaiting = [&] {
            for (int f : arrival) {
                if (!connections.at(f).answering) return f;
            }
            return -1;
        };
        // Accepts until accept4 fails, and this runs on every pass, including passes that ended on
        // a time-out.
        for (;;) {
            common::UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
            if (!client) {
                if (errno == EMFILE || errno == ENFILE) {
                    // Out of descriptors: the longest waiter goes, or the loop pauses, rather
                    // than spin on a listener that stays readable.
                    if (const int oldest = oldestWaiting(); oldest >= 0) {
                        drop(oldest);
                        continue;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                break;
            }
            if (connections.size() >= limits_.maxConnections) {
                // Room for the newcomer: the one that has waited longest without a whole request.
                const int oldest = oldestWaiting();
                // Moving on lets client's destructor close the newcomer.
                if (oldest < 0) continue;  // every slot is answering: the newcomer is closed
                drop(oldest);
            }
            const int cfd = client.get();
            // If registration fails, client closes as it goes out of scope.
            if (!watch(cfd, EPOLLIN, EPOLL_CTL_ADD)) continue;
            arrival.push_back(cfd);
            Connection& c = connections[cfd];
            c.fd = std::move(client);
            // The request time-out runs from the accept, not from the first byte.
            c.deadline = Clock::now() + limits_.requestTimeout;
            c.age = std::prev(arrival.end());
        }
        const auto after = Clock::now();
        std::vector<int> late;
        // Late descriptors are collected first because drop erases from the very map being walked.
        for (auto& [fd, c] : connections) {
            if (c.deadline <= after) late.push_back(fd);
        }
        for (int fd : late) drop(fd);
    }
    // Closes every remaining client socket. The listener stays open in listener_.
    connections.clear();
    serving_.store(false);
    return true;
}

}  // namespace rigvane_cli
