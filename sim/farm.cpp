#include "sim/farm.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "common/ipv4.h"
#include "link/command_service.h"
#include "link/file_server_request.h"
#include "sim/board_replies.h"
#include "sim/package_receive.h"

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
    const std::size_t piece =
        (bytes.size() + static_cast<std::size_t>(segments) - 1) / static_cast<std::size_t>(segments);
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

// The hang-up fault of one API command: true when the request names one of them.
bool HangsUpOn(const std::vector<std::string>& commands, std::string_view request) {
    if (commands.empty()) return false;
    const std::string command = ParseApiRequestText(request).command;
    return std::find(commands.begin(), commands.end(), command) != commands.end();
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
    o.ports.transfer = 0;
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

bool Farm::Apply(const std::string& ip, uint16_t port, Mode mode, Listener& listener, std::string& error, int& code) {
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
        if (ok && !Apply(slot.board->ip(), ports_.transfer, Mode::Open, slot.transfer, error, code)) ok = false;
        if (!ok) break;
        // A slow reader also announces small segments: the sender sizes its buffer by them, and
        // loopback's 64 KiB segments would let it take megabytes without ever waiting.
        // Both before the handshake of the next connection, which takes them from the listener.
        if (f.transferTrickleBytes > 0) {
            int segment = 536;
            ::setsockopt(slot.transfer.fd.get(), IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
            int window = f.transferTrickleBytes;
            ::setsockopt(slot.transfer.fd.get(), SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        }
    }
    return ok;
}

bool Farm::OpenAll(std::string& error, int& code) { return Reconcile(error, code); }

void Farm::CloseAll() {
    for (auto& slot : slots_) {
        for (Listener* l : {&slot.api, &slot.svc, &slot.transfer}) {
            l->filler.reset();
            l->fd.reset();
            l->mode = Mode::Closed;
        }
    }
}

bool Farm::Start(std::string& error) {
    if (running_) return true;
    if (!stopFd_.Open() || !wakeFd_.Open()) {
        error = std::string("eventfd: ") + std::strerror(errno);
        return false;
    }
    fileServerPort_.store(options_.ports.fileServer);
    bool opened = false;
    for (int attempt = 0; attempt < 32 && !opened; ++attempt) {
        ports_ = options_.ports;
        bool chosen = false;
        if (!slots_.empty()) {
            const std::string& first = slots_.front().board->ip();
            uint16_t taken[3] = {0, 0, 0};
            int n = 0;
            for (uint16_t* port : {&ports_.api, &ports_.svc, &ports_.transfer}) {
                if (*port == 0) {
                    int p = 0;
                    for (int tries = 0; tries < 8; ++tries) {
                        p = FreePort(first, taken[0]);
                        if (p < 0 || (p != taken[1] && p != taken[2])) break;
                    }
                    if (p < 0) {
                        error = "no free port on " + first + ": " + std::strerror(-p);
                        return false;
                    }
                    *port = static_cast<uint16_t>(p);
                    chosen = true;
                }
                taken[n++] = *port;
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
        if (options_.pullOnUpgrade) {
            {
                std::lock_guard lock(pullMutex_);
                pulls_ = std::make_unique<common::WorkerSet>();
            }
            mgmt_->SetUpgradeHandler([this](const MgmtUpgradeRequest& request) { return StartPull(request); });
        }
        if (!mgmt_->Start(error)) {
            mgmt_.reset();
            CloseAll();
            return false;
        }
        ports_.boardUdp = mgmt_->port();
    }
    if (!WatchListeners()) {
        error = std::string("epoll: ") + std::strerror(errno);
        if (mgmt_) {
            mgmt_->Stop();
            mgmt_.reset();
        }
        CloseAll();
        return false;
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
    stopFd_.Wake();
    if (loop_.joinable()) loop_.join();
    for (auto& slot : slots_) slot.board->Halt();
    connections_.Stop();
    CloseAll();
    epoll_.reset();
    watched_.clear();
    {
        std::unique_ptr<common::WorkerSet> pulls;
        {
            std::lock_guard lock(pullMutex_);
            pulls.swap(pulls_);
        }
        if (pulls) pulls->StopAndJoin();
    }
    if (mgmt_) {
        mgmt_->Stop();
        mgmt_.reset();
    }
    stopFd_.Close();
    wakeFd_.Close();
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
    wakeFd_.Wake();
    reconciled_.wait(lock, [&] { return reconcileDone_ >= ticket; });
    if (!reconcileError_.empty()) {
        if (error) *error = reconcileError_;
        return false;
    }
    return true;
}

// The listeners are watched through epoll: a farm of thousands of boards has three times as
// many listeners, and poll() over all of them for every batch of connections cost more than
// serving the connections did.
bool Farm::WatchListeners() {
    common::UniqueFd epoll(::epoll_create1(EPOLL_CLOEXEC));
    if (!epoll) return false;
    watched_.assign(2, Watched{nullptr, Service::Api, -1});
    auto add = [&](int fd, std::size_t index) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = index;
        return ::epoll_ctl(epoll.get(), EPOLL_CTL_ADD, fd, &ev) == 0;
    };
    if (!add(stopFd_.fd(), 0) || !add(wakeFd_.fd(), 1)) return false;
    for (auto& slot : slots_) {
        const std::pair<Listener*, Service> listeners[] = {
            {&slot.api, Service::Api}, {&slot.svc, Service::Svc}, {&slot.transfer, Service::Transfer}};
        for (const auto& [listener, service] : listeners) {
            if (listener->mode != Mode::Open) continue;
            if (!add(listener->fd.get(), watched_.size())) return false;
            watched_.push_back({slot.board.get(), service, listener->fd.get()});
        }
    }
    epoll_ = std::move(epoll);
    return true;
}

void Farm::Loop() {
    constexpr int kEventsPerWait = 256;
    std::array<epoll_event, kEventsPerWait> events;
    for (;;) {
        const int n = ::epoll_wait(epoll_.get(), events.data(), kEventsPerWait, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        bool stop = false;
        bool reconcile = false;
        for (int i = 0; i < n; ++i) {
            const uint64_t index = events[static_cast<std::size_t>(i)].data.u64;
            if (index == 0) stop = true;
            if (index == 1) reconcile = true;
        }
        if (stop) break;
        if (reconcile) {
            wakeFd_.Drain();
            uint64_t ticket;
            {
                std::lock_guard lock(mutex_);
                ticket = reconcileRequested_;
            }
            std::string error;
            int code = 0;
            Reconcile(error, code);
            // The listeners may have been replaced: the events of this wait may name closed
            // ones, so they are left to the next wait on the new set.
            if (!WatchListeners() && error.empty()) error = std::string("epoll: ") + std::strerror(errno);
            {
                std::lock_guard lock(mutex_);
                reconcileDone_ = ticket;
                reconcileError_ = error;
            }
            reconciled_.notify_all();
            continue;
        }
        for (int i = 0; i < n; ++i) {
            const Watched& w = watched_[static_cast<std::size_t>(events[static_cast<std::size_t>(i)].data.u64)];
            Accept(*w.board, w.service, w.fd);
        }
    }
}

void Farm::Accept(Board& board, Service service, int listenFd) {
    for (;;) {
        common::UniqueFd conn(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC));
        if (!conn) {
            if (errno == EINTR) continue;
            // Out of descriptors: the connection waits in the queue; give the workers a
            // moment to finish instead of spinning on a listener that stays readable.
            if (errno == EMFILE || errno == ENFILE) Pause(stopFd_.fd(), 10);
            return;
        }
        Board* b = &board;
        // The pool's jobs are copyable, so the descriptor travels bare and is owned again by the job.
        const int fd = conn.release();
        const bool served = connections_.Run([this, b, service, fd] {
            common::UniqueFd owned(fd);
            switch (service) {
                case Service::Api:
                    ServeApi(*b, std::move(owned));
                    break;
                case Service::Svc:
                    ServeSvc(*b, std::move(owned));
                    break;
                case Service::Transfer:
                    ServeTransfer(*b, std::move(owned));
                    break;
            }
        });
        // No thread to serve it: the client sees the connection closed, as with a board that
        // is overloaded.
        if (!served) ::close(fd);
    }
}

void Farm::ServeApi(Board& board, common::UniqueFd fd) {
    const int stop = stopFd_.fd();
    board.NoteApiConnection();
    // One receive takes the request, as the cgminer family reads it.
    if (!WaitReadable(fd.get(), stop)) return;
    char buffer[65536];
    ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
    if (n <= 0) return;
    const std::string_view request(buffer, static_cast<std::size_t>(n));
    const Faults f = board.faults();
    const bool lost = board.LoseApiReply();
    if (lost || f.api.silent || f.api.hangUp || HangsUpOn(f.apiHangUpOn, request)) {
        board.RecordApi(request);
        if (lost || f.api.silent) HoldUntilClosed(fd.get(), stop);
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
    const int stop = stopFd_.fd();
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
    if (packet.size() < devlink::kReqPktSize || f.svc.silent || f.svc.hangUp) {
        board.RecordSvc(packet);
        if (f.svc.silent) HoldUntilClosed(fd.get(), stop);
        return;
    }
    devlink::req_pkt request;
    if (devlink::req_pkt::unserialize(packet, request) && request.code == devlink::SVC_UPGRADE && !f.refuseUpgrade) {
        ServeUpgrade(board, fd.get(), packet, f);
        return;
    }
    SvcAnswer answer = board.AnswerSvc(packet, f);
    if (!answer.reply) return;
    if (f.logLength && answer.bytes.size() >= devlink::kRspPktSize && answer.bytes.compare(8, 8, "SENDFILE") == 0) {
        // The length word at 44, little-endian, as the board announces it.
        for (int i = 0; i < 4; ++i)
            answer.bytes[44 + static_cast<std::size_t>(i)] = static_cast<char>(*f.logLength >> (8 * i));
    }
    if (!Pause(stop, f.svc.delayMs)) return;
    if (f.svc.resetMidReply) {
        SendHalfAndReset(fd.get(), stop, answer.bytes);
        return;
    }
    SendReply(fd.get(), stop, answer.bytes, f.svc.segments, f.svc.segmentPauseMs);
    if (f.svc.endless) SendEndless(fd.get(), stop, 'x', f.svc.segmentPauseMs);
}

// The push: the first reply takes the announcement, the package comes on the transfer port,
// and the result follows on this connection once the package is in.
void Farm::ServeUpgrade(Board& board, int fd, const std::string& packet, const Faults& f) {
    const int stop = stopFd_.fd();
    const std::size_t before = board.received().pushes.size();
    const SvcAnswer first = board.AnswerSvc(packet, f);
    auto word = [&](std::size_t at) {
        const auto* b = reinterpret_cast<const unsigned char*>(packet.data()) + 20 + at;
        return uint64_t{b[0]} | (uint64_t{b[1]} << 8) | (uint64_t{b[2]} << 16) | (uint64_t{b[3]} << 24);
    };
    const uint64_t size = (word(0) << 32) | word(4);
    board.ExpectPush(size);
    if (!f.upgradeNoFirstReply) {
        if (!Pause(stop, f.svc.delayMs)) return;
        SendReply(fd, stop, first.bytes, f.svc.segments, f.svc.segmentPauseMs);
    }
    // The station may give up (no transfer connection): stop waiting once it has closed.
    std::optional<PackageArrival> arrival;
    for (;;) {
        arrival = board.WaitPush(before + 1, std::chrono::milliseconds(200));
        if (arrival || !running_.load()) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) {
            char peek;
            if (::recv(fd, &peek, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return;
        }
    }
    if (!arrival) return;
    devlink::rsp_pkt result;
    result.SetStatus(board.profile().upgradeStatus.value_or(arrival->bytes == size ? "200" : "500"));
    SendReply(fd, stop, result.serialize(), 1, 0);
}

// Reads a pushed package at most `piece` bytes at a time, pausing between the pieces.
ReceivedStream TrickleStream(int fd, uint64_t expected, int stopFd, std::size_t piece, int pauseMs) {
    ReceivedStream out;
    ContentDigest digest;
    std::vector<char> buffer(piece);
    while (out.bytes < expected) {
        pollfd p[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        int n = ::poll(p, 2, 30000);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (p[1].revents) {
            out.stopped = true;
            return out;
        }
        const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(piece, expected - out.bytes));
        ssize_t r = ::recv(fd, buffer.data(), want, MSG_DONTWAIT);
        if (r < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (r <= 0) {
            out.closedByPeer = r == 0;
            break;
        }
        digest.Add(buffer.data(), static_cast<std::size_t>(r));
        out.bytes += static_cast<uint64_t>(r);
        if (!Pause(stopFd, pauseMs)) {
            out.stopped = true;
            return out;
        }
    }
    out.digested = out.bytes <= kDigestLimit;
    out.digest = out.digested ? digest.value : 0;
    return out;
}

void Farm::ServeTransfer(Board& board, common::UniqueFd fd) {
    board.NoteTransferConnection();
    const uint64_t expected = board.expectedPush();
    const Faults faults = board.faults();
    const ReceivedStream stream =
        faults.transferTrickleBytes > 0
            ? TrickleStream(fd.get(), expected ? expected : UINT64_MAX, stopFd_.fd(),
                            static_cast<std::size_t>(faults.transferTrickleBytes), faults.transferTricklePauseMs)
            : ReceiveStream(fd.get(), expected ? expected : UINT64_MAX, stopFd_.fd(), std::chrono::seconds(30));
    if (stream.stopped) return;
    PackageArrival arrival;
    arrival.expected = expected;
    arrival.bytes = stream.bytes;
    arrival.digest = stream.digest;
    board.RecordPush(arrival);
}

// Runs on the management service's thread: the pull itself goes to a thread of its own, and
// the result is reported when it ends.
void Farm::SetStationPorts(uint16_t stationUdp, uint16_t fileServer) {
    fileServerPort_.store(fileServer);
    if (mgmt_) mgmt_->SetStationPort(stationUdp);
}

std::optional<int32_t> Farm::StartPull(const MgmtUpgradeRequest& request) {
    Board* board = Find(request.board);
    if (!board) return 0;
    const int32_t verdict = board->profile().mgmt.upgradeResult;
    const int pullDelayMs = board->profile().mgmt.pullDelayMs;
    const uint16_t port = fileServerPort_.load();
    const int stop = stopFd_.fd();
    std::lock_guard lock(pullMutex_);
    if (!pulls_) return std::nullopt;
    // The farm's stop descriptor ends a pull's waits; the token has nothing more to stop.
    const bool started = pulls_->Start([this, board, request, verdict, pullDelayMs, port, stop](std::stop_token) {
        if (!Pause(stop, pullDelayMs)) return;
        devlink::FileRequest ask;
        ask.identifier = static_cast<uint32_t>(common::ParseIpv4(request.address).value_or(0) & 0xFFFF);
        ask.name = "dev";
        ask.command = devlink::kFileCommandData;
        const std::string text = devlink::FileRequestText(ask);
        const PullResult pulled =
            PullPackage(request.station, port, text, request.packageSize, stop, std::chrono::seconds(30));
        if (!pulled.stream.stopped) {
            PackageArrival arrival;
            arrival.expected = request.packageSize;
            arrival.bytes = pulled.stream.bytes;
            arrival.digest = pulled.stream.digest;
            arrival.request = text;
            board->RecordPull(arrival);
            const bool whole =
                pulled.connected && request.packageSize > 0 && pulled.stream.bytes == request.packageSize;
            mgmt_->ReportUpgrade(request, whole && verdict != 0 ? 1 : 0);
        }
    });
    if (!started) return 0;
    return std::nullopt;
}

}  // namespace sim
