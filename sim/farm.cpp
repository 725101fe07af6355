#include "sim/farm.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "common/ipv4.h"
#include "link/command_service.h"

namespace sim {

namespace {

sockaddr_in Address(const std::string& ip, uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(common::ParseIpv4(ip).value_or(0));
    return addr;
}

// True when fd has something to read (or has been closed by the peer); false when the farm stops.
bool WaitReadable(int fd, int stopFd) {
    pollfd p[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    for (;;) {
        int n = ::poll(p, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || p[1].revents) return false;
        if (p[0].revents) return true;
    }
}

// Waits ms milliseconds; false when the farm stops meanwhile.
bool Pause(int stopFd, int ms) {
    if (ms <= 0) return true;
    pollfd p{stopFd, POLLIN, 0};
    int n;
    do {
        n = ::poll(&p, 1, ms);
    } while (n < 0 && errno == EINTR);
    return n == 0;
}

// A silent board keeps the connection open, reading and dropping, until the client gives up.
void HoldUntilClosed(int fd, int stopFd) {
    char scratch[4096];
    while (WaitReadable(fd, stopFd)) {
        ssize_t n = ::recv(fd, scratch, sizeof scratch, 0);
        if (n <= 0) return;
    }
}

bool SendAll(int fd, int stopFd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p[2] = {{fd, POLLOUT, 0}, {stopFd, POLLIN, 0}};
            int r = ::poll(p, 2, -1);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 || p[1].revents) return false;
            if (p[0].revents & (POLLERR | POLLHUP)) return false;
            continue;
        }
        return false;
    }
    return true;
}

// A real miner writes its reply once; the split fault writes it in pieces with pauses, each
// piece pushed out at once so that the client sees separate segments.
void SendReply(int fd, int stopFd, const std::string& bytes, int segments, int pauseMs) {
    if (segments <= 1) {
        SendAll(fd, stopFd, bytes.data(), bytes.size());
        return;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const std::size_t piece = (bytes.size() + static_cast<std::size_t>(segments) - 1) / static_cast<std::size_t>(segments);
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        if (at > 0 && !Pause(stopFd, pauseMs)) return;
        if (!SendAll(fd, stopFd, bytes.data() + at, std::min(piece, bytes.size() - at))) return;
    }
}

// The endless fault: pieces of filler, one every pauseMs (at least 1 ms), until the client
// closes or the farm stops.
void SendEndless(int fd, int stopFd, char filler, int pauseMs) {
    const std::string piece(4096, filler);
    while (SendAll(fd, stopFd, piece.data(), piece.size())) {
        if (!Pause(stopFd, std::max(pauseMs, 1))) return;
    }
}

// The reset fault: half the bytes, then a reset instead of an orderly close.
void SendHalfAndReset(int fd, int stopFd, const std::string& bytes) {
    SendAll(fd, stopFd, bytes.data(), bytes.size() / 2);
    linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

int FreePort(const std::string& ip, uint16_t avoid) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        common::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd) return -errno;
        sockaddr_in addr = Address(ip, 0);
        if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return -errno;
        socklen_t len = sizeof addr;
        if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -errno;
        const uint16_t port = ntohs(addr.sin_port);
        if (port != avoid) return port;
    }
    return -EADDRINUSE;
}

}  // namespace

FarmOptions FarmOptions::Hermetic() {
    FarmOptions o;
    o.ports.api = 0;
    o.ports.svc = 0;
    o.mgmt = false;
    return o;
}

Farm::Farm(FarmOptions options) : options_(std::move(options)), ports_(options_.ports) {}

Farm::~Farm() { Stop(); }

Board& Farm::AddBoard(const std::string& ip) { return AddBoard(ip, ModelProfile("QV-J3", ip)); }

Board& Farm::AddBoard(const std::string& ip, BoardProfile profile, Faults faults) {
    // Boards built from a bare profile still need an address-specific MAC.
    if (profile.mgmt.mac == MgmtProfile{}.mac) profile.mgmt.mac = MacForAddress(ip);
    Slot slot;
    slot.board = std::make_unique<Board>(ip, std::move(profile), faults);
    slots_.push_back(std::move(slot));
    return *slots_.back().board;
}

Board* Farm::Find(const std::string& ip) {
    for (auto& slot : slots_) {
        if (slot.board->ip() == ip) return slot.board.get();
    }
    return nullptr;
}

bool Farm::Apply(const std::string& ip, uint16_t port, Mode mode, Listener& listener, std::string& error,
                 int& code) {
    if (listener.mode == mode && (mode == Mode::Closed || listener.fd)) return true;
    listener.filler.reset();
    listener.fd.reset();
    listener.mode = Mode::Closed;
    if (mode == Mode::Closed) return true;

    auto fail = [&](const char* what) {
        code = errno;
        error = std::string(what) + " " + ip + ":" + std::to_string(port) + ": " + std::strerror(code);
        listener.filler.reset();
        listener.fd.reset();
        return false;
    };
    common::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return fail("socket");
    int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr = Address(ip, port);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return fail("bind");
    // An unreachable port keeps a backlog of one, filled at once by a connection that is never
    // accepted: the kernel then drops every further SYN, so a connect times out as it does
    // towards an address nobody holds.
    if (::listen(fd.get(), mode == Mode::Unreachable ? 0 : SOMAXCONN) != 0) return fail("listen");
    if (mode == Mode::Unreachable) {
        common::UniqueFd filler(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!filler) return fail("socket");
        if (::connect(filler.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return fail("connect");
        listener.filler = std::move(filler);
    }
    listener.fd = std::move(fd);
    listener.mode = mode;
    return true;
}

bool Farm::Reconcile(std::string& error, int& code) {
    auto modeOf = [](const PortFaults& f) {
        if (f.closed) return Mode::Closed;
        if (f.unreachable) return Mode::Unreachable;
        return Mode::Open;
    };
    bool ok = true;
    for (auto& slot : slots_) {
        const Faults f = slot.board->faults();
        if (!Apply(slot.board->ip(), ports_.api, modeOf(f.api), slot.api, error, code)) ok = false;
        if (!Apply(slot.board->ip(), ports_.svc, modeOf(f.svc), slot.svc, error, code)) ok = false;
        if (!ok) break;
    }
    return ok;
}

bool Farm::OpenAll(std::string& error, int& code) { return Reconcile(error, code); }

void Farm::CloseAll() {
    for (auto& slot : slots_) {
        for (Listener* l : {&slot.api, &slot.svc}) {
            l->filler.reset();
            l->fd.reset();
            l->mode = Mode::Closed;
        }
    }
}

bool Farm::Start(std::string& error) {
    if (running_) return true;
    stopFd_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    wakeFd_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!stopFd_ || !wakeFd_) {
        error = std::string("eventfd: ") + std::strerror(errno);
        return false;
    }
    bool opened = false;
    for (int attempt = 0; attempt < 32 && !opened; ++attempt) {
        ports_ = options_.ports;
        bool chosen = false;
        if (!slots_.empty()) {
            const std::string& first = slots_.front().board->ip();
            if (ports_.api == 0) {
                int p = FreePort(first, 0);
                if (p < 0) {
                    error = "no free port on " + first + ": " + std::strerror(-p);
                    return false;
                }
                ports_.api = static_cast<uint16_t>(p);
                chosen = true;
            }
            if (ports_.svc == 0) {
                int p = FreePort(first, ports_.api);
                if (p < 0) {
                    error = "no free port on " + first + ": " + std::strerror(-p);
                    return false;
                }
                ports_.svc = static_cast<uint16_t>(p);
                chosen = true;
            }
        }
        int code = 0;
        error.clear();
        opened = OpenAll(error, code);
        if (!opened) {
            CloseAll();
            // A chosen port that another socket took meanwhile: choose again.
            if (!(chosen && code == EADDRINUSE)) return false;
        }
    }
    if (!opened) return false;

    if (options_.mgmt) {
        mgmt_ = std::make_unique<MgmtService>(ports_);
        for (auto& slot : slots_) mgmt_->AddBoard(slot.board->ip(), &slot.board->profile().mgmt);
        if (!mgmt_->Start(error)) {
            mgmt_.reset();
            CloseAll();
            return false;
        }
    }
    {
        std::lock_guard lock(mutex_);
        running_ = true;
    }
    loop_ = std::thread(&Farm::Loop, this);
    return true;
}

void Farm::Stop() {
    {
        std::lock_guard lock(mutex_);
        if (!running_) return;
        running_ = false;
        // Whoever waits for a reconcile is let go: the listeners are about to close anyway.
        reconcileDone_ = reconcileRequested_;
    }
    reconciled_.notify_all();
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(stopFd_.get(), &one, sizeof one);
    if (loop_.joinable()) loop_.join();
    for (auto& w : workers_) w.thread.join();
    workers_.clear();
    CloseAll();
    if (mgmt_) {
        mgmt_->Stop();
        mgmt_.reset();
    }
    stopFd_.reset();
    wakeFd_.reset();
}

bool Farm::SetFaults(Board& board, const Faults& faults, std::string* error) {
    const Faults old = board.faults();
    board.SetFaults(faults);
    auto moved = [](const PortFaults& a, const PortFaults& b) {
        return a.closed != b.closed || a.unreachable != b.unreachable;
    };
    if (!moved(old.api, faults.api) && !moved(old.svc, faults.svc)) return true;
    std::unique_lock lock(mutex_);
    if (!running_) return true;
    const uint64_t ticket = ++reconcileRequested_;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_.get(), &one, sizeof one);
    reconciled_.wait(lock, [&] { return reconcileDone_ >= ticket; });
    if (!reconcileError_.empty()) {
        if (error) *error = reconcileError_;
        return false;
    }
    return true;
}

void Farm::Loop() {
    std::vector<pollfd> fds;
    struct Target {
        Board* board;
        bool api;
    };
    std::vector<Target> targets;
    bool dirty = true;
    for (;;) {
        if (dirty) {
            fds.assign({{stopFd_.get(), POLLIN, 0}, {wakeFd_.get(), POLLIN, 0}});
            targets.assign(2, Target{nullptr, false});
            for (auto& slot : slots_) {
                if (slot.api.mode == Mode::Open) {
                    fds.push_back({slot.api.fd.get(), POLLIN, 0});
                    targets.push_back({slot.board.get(), true});
                }
                if (slot.svc.mode == Mode::Open) {
                    fds.push_back({slot.svc.fd.get(), POLLIN, 0});
                    targets.push_back({slot.board.get(), false});
                }
            }
            dirty = false;
        }
        int n = ::poll(fds.data(), fds.size(), -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || fds[0].revents) break;
        if (fds[1].revents) {
            uint64_t count;
            [[maybe_unused]] ssize_t r = ::read(wakeFd_.get(), &count, sizeof count);
            uint64_t ticket;
            {
                std::lock_guard lock(mutex_);
                ticket = reconcileRequested_;
            }
            std::string error;
            int code = 0;
            Reconcile(error, code);
            {
                std::lock_guard lock(mutex_);
                reconcileDone_ = ticket;
                reconcileError_ = error;
            }
            reconciled_.notify_all();
            dirty = true;
            continue;
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents & POLLIN) Accept(*targets[i].board, targets[i].api, fds[i].fd);
        }
        Reap();
    }
}

void Farm::Accept(Board& board, bool api, int listenFd) {
    for (;;) {
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            // Out of descriptors: the connection waits in the queue; give the workers a
            // moment to finish instead of spinning on a listener that stays readable.
            if (errno == EMFILE || errno == ENFILE) Pause(stopFd_.get(), 10);
            return;
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        Board* b = &board;
        try {
            workers_.push_back(Worker{std::thread([this, b, api, fd, done] {
                                          common::UniqueFd conn(fd);
                                          if (api) {
                                              ServeApi(*b, std::move(conn));
                                          } else {
                                              ServeSvc(*b, std::move(conn));
                                          }
                                          done->store(true);
                                      }),
                                      done});
        } catch (const std::system_error&) {
            // No thread to serve it: the client sees the connection closed, as with a board
            // that is overloaded.
            ::close(fd);
        }
    }
}

void Farm::Reap() {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

void Farm::ServeApi(Board& board, common::UniqueFd fd) {
    const int stop = stopFd_.get();
    board.NoteApiConnection();
    // One receive takes the request, as the cgminer family reads it.
    if (!WaitReadable(fd.get(), stop)) return;
    char buffer[65536];
    ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
    if (n <= 0) return;
    const std::string_view request(buffer, static_cast<std::size_t>(n));
    const Faults f = board.faults();
    if (f.api.silent) {
        board.RecordApi(request);
        HoldUntilClosed(fd.get(), stop);
        return;
    }
    const std::string reply = board.AnswerApi(request, f);
    if (!Pause(stop, f.api.delayMs)) return;
    if (f.api.endless) {
        SendEndless(fd.get(), stop, '[', f.api.segmentPauseMs);
        return;
    }
    if (f.api.resetMidReply) {
        SendHalfAndReset(fd.get(), stop, reply);
        return;
    }
    SendReply(fd.get(), stop, reply, f.api.segments, f.api.segmentPauseMs);
}

void Farm::ServeSvc(Board& board, common::UniqueFd fd) {
    const int stop = stopFd_.get();
    board.NoteSvcConnection();
    std::string packet;
    char buffer[devlink::kReqPktSize];
    while (packet.size() < devlink::kReqPktSize) {
        if (!WaitReadable(fd.get(), stop)) return;
        ssize_t n = ::recv(fd.get(), buffer, devlink::kReqPktSize - packet.size(), 0);
        if (n <= 0) break;
        packet.append(buffer, static_cast<std::size_t>(n));
    }
    if (packet.empty()) return;
    const Faults f = board.faults();
    if (packet.size() < devlink::kReqPktSize || f.svc.silent) {
        board.RecordSvc(packet);
        if (f.svc.silent) HoldUntilClosed(fd.get(), stop);
        return;
    }
    SvcAnswer answer = board.AnswerSvc(packet, f);
    if (!answer.reply) return;
    if (f.logLength && answer.bytes.size() >= devlink::kRspPktSize &&
        answer.bytes.compare(8, 8, "SENDFILE") == 0) {
        // The length word at 44, little-endian, as the board announces it.
        for (int i = 0; i < 4; ++i) answer.bytes[44 + static_cast<std::size_t>(i)] = static_cast<char>(*f.logLength >> (8 * i));
    }
    if (!Pause(stop, f.svc.delayMs)) return;
    if (f.svc.resetMidReply) {
        SendHalfAndReset(fd.get(), stop, answer.bytes);
        return;
    }
    SendReply(fd.get(), stop, answer.bytes, f.svc.segments, f.svc.segmentPauseMs);
    if (f.svc.endless) SendEndless(fd.get(), stop, 'x', f.svc.segmentPauseMs);
}

}  // namespace sim
