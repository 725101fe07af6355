/*
 * Serves the package file over TCP. One thread polls the listening socket, the connections waiting
 * to send a request, a stop eventfd and an ended eventfd. It reads a waiting connection's request
 * once that connection turns readable and gives each accepted request a sending thread of its own.
 * Waiting connections sit in clients_ in accept order, so the front is the oldest; it is dropped
 * when its request deadline passes or when room is needed. A sender sends from a memory-mapped
 * window of the file, then queues its Transfer under mutex_ and wakes the ended eventfd. The
 * polling thread then joins it, closes it and reports a TransferSummary.
 */
#include "link/package_file_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "common/ipv4.h"

namespace devlink {

// Owned by transfers_ and shared by pointer with its sending thread. `position` is the next file
// offset to send, and `sent` counts only this connection's bytes. `state` is atomic because the
// sender stores it while the polling thread may read it.
struct PackageFileServer::Transfer {
    common::UniqueFd fd;
    std::string peer;
    std::chrono::steady_clock::time_point accepted;
    std::chrono::steady_clock::time_point lastActivity;
    FileRequest request;
    bool directory = false;
    PackageFile file;
    MappedWindow window;
    uint64_t size = 0;
    uint64_t position = 0;
    uint64_t sent = 0;
    std::atomic<TransferState> state{TransferState::Nothing};
    std::thread thread;
};

namespace {

// Adds 1 to the eventfd counter, which makes it readable; repeated wakes only raise the count.
void Wake(int fd) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
}

// One read of an eventfd returns and resets the whole count, so many wakes are taken at once.
void Drain(int fd) {
    uint64_t count;
    [[maybe_unused]] ssize_t n = ::read(fd, &count, sizeof count);
}

// The largest send buffer the system grants, from 256 KiB down by halves.
void EnlargeSendBuffer(int fd) {
    for (int size = kFileServerSendBuffer; size > 0; size /= 2) {
        if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) == 0) return;
    }
}

}  // namespace

std::string FileServerStartMessage(FileServerStart result, common::Lang lang) {
    const bool en = lang == common::Lang::En;
    switch (result) {
        case FileServerStart::Started:
            // Success has no message, so Start reports text only on failure.
            return {};
        case FileServerStart::SocketFailed:
            return en ? "TCP socket creation failed,please check it！" : "TCP套接字创建失败，请检查！";
        case FileServerStart::BindFailed:
            return en ? "Bind TCP socket failed,please check it！" : "Bind TCP套接字失败，请检查！";
        case FileServerStart::ReuseFailed:
            return en ? "TCP socket reuse failed ，please check it" : "设置TCP套接字复用失败，请检查！";
        case FileServerStart::ListenFailed:
            return en ? "TCP listen() failed please check it！" : "监听TCP套接字失败，请检查！";
        case FileServerStart::ThreadFailed:
            return en ? "TCP socket WSAAsyncSelect failed ，please check it ！"
                      : "TCP套接字WSAAsyncSelect失败，请检查！";
    }
    return {};
}

PackageFileServer::PackageFileServer(FileServerOptions options) : options_(std::move(options)) {}

PackageFileServer::~PackageFileServer() { Stop(); }

FileServerStart PackageFileServer::Start() {
    // A second Start while running creates nothing and reports success.
    if (listening_) return FileServerStart::Started;
    auto fail = [&](FileServerStart result) {
        listenFd_.reset();
        const std::string text = FileServerStartMessage(result, options_.messageLang);
        if (options_.prompter) {
            options_.prompter->Inform(text);
        } else {
            common::Trace(text + "\n");
        }
        return result;
    };
    // Non-blocking, so AcceptSome's loop ends on EAGAIN once the backlog is empty instead of
    // blocking.
    listenFd_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listenFd_) return fail(FileServerStart::SocketFailed);
    // Address reuse must be asked before the bind to let a restarted program listen at once.
    int one = 1;
    if (::setsockopt(listenFd_.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
        return fail(FileServerStart::ReuseFailed);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(options_.port);
    // A bind address that does not parse falls back to listening on every address.
    addr.sin_addr.s_addr = htonl(common::ParseIpv4(options_.bindAddress).value_or(INADDR_ANY));
    if (::bind(listenFd_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        return fail(FileServerStart::BindFailed);
    }
    if (::listen(listenFd_.get(), 5) != 0) return fail(FileServerStart::ListenFailed);
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    port_.store(ntohs(addr.sin_port));
    stopFd_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    endedFd_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!stopFd_ || !endedFd_) return fail(FileServerStart::ThreadFailed);
    // Held in reserve so that AcceptSome, at the descriptor limit, can free one descriptor to
    // accept and refuse a connection.
    spareFd_.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    try {
        thread_ = std::thread(&PackageFileServer::Serve, this);
    } catch (const std::system_error&) {
        return fail(FileServerStart::ThreadFailed);
    }
    // Named, so that its CPU time can be told apart (top -H, /proc/PID/task).
    ::pthread_setname_np(thread_.native_handle(), "pkg-file-server");
    // Marked only after the thread exists, so a failed Start leaves the server reported as not
    // listening.
    listening_.store(true);
    return FileServerStart::Started;
}

void PackageFileServer::Stop() {
    // Returns at once when not started or already stopped, so the destructor's call after an
    // explicit Stop does nothing.
    if (!thread_.joinable()) return;
    Wake(stopFd_.get());
    thread_.join();
    listening_.store(false);
    listenFd_.reset();
}

void PackageFileServer::SetPackagePath(std::string path) {
    std::lock_guard lock(mutex_);
    packagePath_ = std::move(path);
}

std::string PackageFileServer::packagePath() const {
    std::lock_guard lock(mutex_);
    return packagePath_;
}

void PackageFileServer::SetTransferEnded(std::function<void(const TransferSummary&)> callback) {
    std::lock_guard lock(mutex_);
    ended_ = std::move(callback);
}

bool TransferUploaded(const TransferSummary& summary) {
    // The offset test keeps the unsigned subtraction from wrapping. For example, size 1000 and
    // offset 200 need state Done and exactly 800 bytes sent.
    return summary.state == TransferState::Done && summary.size >= summary.request.offset &&
           summary.sent == summary.size - summary.request.offset;
}

int PackageFileServer::PollTimeout(std::chrono::steady_clock::time_point now) const {
    using std::chrono::milliseconds;
    std::optional<std::chrono::steady_clock::time_point> wake;
    // Only the front is checked, because it was accepted first and so expires first.
    if (!clients_.empty()) wake = clients_.front().accepted + options_.requestDeadline;
    if (acceptPausedUntil_ > now && (!wake || acceptPausedUntil_ < *wake)) wake = acceptPausedUntil_;
    if (!wake) return -1;
    // For example, a wake 250.4 ms away gives a poll time-out of 251 ms; -1 means no deadline, so
    // poll waits for an event.
    if (*wake <= now) return 0;
    // Rounded up: a wake a little early would only poll again at once.
    return static_cast<int>(std::chrono::ceil<milliseconds>(*wake - now).count());
}

void PackageFileServer::DropExpiredClients(std::chrono::steady_clock::time_point now) {
    while (!clients_.empty() && clients_.front().accepted + options_.requestDeadline <= now) clients_.pop_front();
}

void PackageFileServer::Serve() {
    std::vector<pollfd> fds;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        DropExpiredClients(now);
        const bool accepting = acceptPausedUntil_ <= now;
        fds.clear();
        fds.push_back({stopFd_.get(), POLLIN, 0});
        fds.push_back({endedFd_.get(), POLLIN, 0});
        // A negative descriptor makes poll skip the entry, so a paused listener cannot wake the
        // loop.
        fds.push_back({accepting ? listenFd_.get() : -1, POLLIN, 0});
        for (const Client& c : clients_) fds.push_back({c.fd.get(), POLLIN, 0});
        int n = ::poll(fds.data(), fds.size(), PollTimeout(now));
        if (n < 0 && errno == EINTR) continue;
        // The stop eventfd, or any poll error other than EINTR, ends serving.
        if (n < 0 || fds[0].revents) break;
        // A time-out only loops back to drop expired connections and to end an accept pause.
        if (n == 0) continue;
        if (fds[1].revents) {
            Drain(endedFd_.get());
            std::vector<Transfer*> ended;
            {
                std::lock_guard lock(mutex_);
                // Swapped out under the lock so Release runs without mutex_ held; Release takes
                // mutex_ itself to copy the callback.
                ended.swap(endedQueue_);
            }
            for (Transfer* t : ended) Release(t);
        }
        // Requests first: the client list changes below, and a connection that has sent its
        // request must not be the one that gives way to a newcomer.
        std::size_t i = 3;
        for (auto it = clients_.begin(); it != clients_.end(); ++i) {
            if (fds[i].revents) {
                Client client = std::move(*it);
                it = clients_.erase(it);
                ReadRequest(std::move(client));
            } else {
                ++it;
            }
        }
        if (fds[2].revents) AcceptSome();
    }
    // On stop, every sender is joined and every waiting connection is closed; no summaries are
    // reported.
    ReleaseAll();
    clients_.clear();
}

bool PackageFileServer::GiveWayToNewConnection() {
    // Closes the oldest waiting connection; returns false when none waits.
    if (clients_.empty()) return false;
    clients_.pop_front();
    return true;
}

void PackageFileServer::AcceptSome() {
    // A bounded batch, then back to poll: requests that came meanwhile are read before more
    // connections are taken.
    constexpr int kBatch = 16;
    for (int taken = 0; taken < kBatch;) {
        // At capacity, the oldest waiting connection is dropped before accepting, so a newcomer
        // always gets a place.
        if (clients_.size() >= options_.maxWaitingClients) GiveWayToNewConnection();
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        common::UniqueFd fd(::accept4(listenFd_.get(), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC));
        if (!fd) {
            const int error = errno;
            // Retried without counting toward the batch.
            if (error == EINTR || error == ECONNABORTED) continue;
            // EAGAIN (backlog empty) and any other error end the batch; only descriptor or memory
            // shortages fall through.
            if (error != EMFILE && error != ENFILE && error != ENOBUFS && error != ENOMEM) return;
            // Out of descriptors: the oldest connection still silent gives way. Without one,
            // the connection is taken with the spare descriptor and closed; it would otherwise
            // keep the listening socket ready and this thread polling in a loop.
            if (GiveWayToNewConnection()) continue;
            if (spareFd_) {
                spareFd_.reset();
                common::UniqueFd refused(::accept4(listenFd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
                refused.reset();
                spareFd_.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
                // The refused connection counts toward the batch when either the accept or the
                // reopening of the spare worked.
                if (refused || spareFd_) {
                    ++taken;
                    continue;
                }
            }
            // Accepting pauses for 100 ms: Serve leaves the listener out of poll, and PollTimeout
            // wakes it when the pause ends.
            acceptPausedUntil_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            if (!spareFd_) spareFd_.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
            return;
        }
        ++taken;
        EnlargeSendBuffer(fd.get());
        Client client;
        client.fd = std::move(fd);
        // The peer address is kept as text for the transfer's summary.
        client.peer = common::Ipv4Text(ntohl(peer.sin_addr.s_addr));
        client.accepted = std::chrono::steady_clock::now();
        clients_.push_back(std::move(client));
    }
}

void PackageFileServer::ReadRequest(Client client) {
    // One byte larger than any read and zeroed, so the text always ends in a NUL.
    char text[kFileRequestMax + 1] = {};
    ssize_t n;
    do {
        // Only this single non-blocking read is parsed as the request.
        n = ::recv(client.fd.get(), text, kFileRequestMax, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    // In every early return the connection closes as `client` is destroyed.
    if (n <= 0) return;  // closed, or nothing after all: the client is dropped
    FileRequest request;
    if (!ParseFileRequest(std::string_view(text, static_cast<std::size_t>(n)), request)) return;
    if (transfers_.size() >= options_.maxTransfers) return;
    std::unique_ptr<Transfer> transfer = OpenTransfer(client, request);
    if (!transfer) return;
    Transfer* t = transfer.get();
    transfers_.push_back(std::move(transfer));
    // Counted here and given back in Release, so active_ covers queued records as well as running
    // ones.
    active_.fetch_add(1);
    if (t->state.load() == TransferState::Failed) {
        // A directory request: nothing is sent; the record ends at once.
        std::lock_guard lock(mutex_);
        endedQueue_.push_back(t);
        Wake(endedFd_.get());
        return;
    }
    t->state.store(TransferState::Sending);
    try {
        t->thread = std::thread([this, t] { Send(*t); });
    } catch (const std::system_error&) {
        // A record whose thread never started is queued like an ended one; Release skips the join
        // because the thread is not joinable.
        t->state.store(TransferState::Failed);
        std::lock_guard lock(mutex_);
        endedQueue_.push_back(t);
        Wake(endedFd_.get());
    }
}

std::unique_ptr<PackageFileServer::Transfer> PackageFileServer::OpenTransfer(Client& client,
                                                                             const FileRequest& request) {
    // Read through packagePath(), which copies the path under mutex_.
    const std::string path = packagePath();
    if (path.empty()) return nullptr;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return nullptr;
    const bool directory = S_ISDIR(st.st_mode);
    // A directory path serves only the directory command.
    if (directory && request.command != kFileCommandDirectory) return nullptr;
    auto t = std::make_unique<Transfer>();
    t->peer = client.peer;
    t->accepted = client.accepted;
    t->lastActivity = std::chrono::steady_clock::now();
    t->request = request;
    t->directory = directory;
    // The directory command keeps the connection but opens no file. Its Failed state tells
    // ReadRequest to end the record at once.
    if (request.command == kFileCommandDirectory) {
        t->fd = std::move(client.fd);
        t->state.store(TransferState::Failed);
        return t;
    }
    PackageFile::OpenResult opened = t->file.Open(path);
    // At the descriptor limit the oldest silent connection makes room for the package.
    while (opened == PackageFile::OpenResult::NotReadable && (errno == EMFILE || errno == ENFILE) &&
           GiveWayToNewConnection()) {
        opened = t->file.Open(path);
    }
    if (opened != PackageFile::OpenResult::Opened) return nullptr;
    const uint64_t size = t->file.size();
    t->size = size;
    // An empty file or an offset past the end is refused. An offset equal to the size is taken
    // without a mapping: for size 1000 and offset 1000, Send starts complete, sends 0 bytes, and
    // the transfer counts as uploaded when it ends Done.
    if (size == 0 || request.offset > size) return nullptr;
    if (request.offset < size && !t->window.MapAt(t->file.fd(), size, request.offset)) return nullptr;
    t->position = request.offset;
    t->fd = std::move(client.fd);
    return t;
}

void PackageFileServer::Send(Transfer& t) {
    const uint64_t size = t.size;
    const int tickMs = static_cast<int>(options_.idleTick.count());
    int idle = 0;
    // Failed unless a path below chooses Done.
    TransferState end = TransferState::Failed;
    if (t.position >= size) t.state.store(TransferState::Done);
    for (;;) {
        const bool complete = t.position >= size;
        // Once the file is through, the thread waits for the peer to read and close (POLLIN)
        // instead of for room to send.
        pollfd p[2] = {{t.fd.get(), static_cast<short>(complete ? POLLIN : POLLOUT), 0}, {stopFd_.get(), POLLIN, 0}};
        int n = ::poll(p, 2, tickMs);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || p[1].revents) break;
        if (n == 0) {
            // After idleTicks quiet ticks, the transfer ends: Done when everything was sent,
            // Failed otherwise.
            if (++idle >= options_.idleTicks) {
                end = complete ? TransferState::Done : TransferState::Failed;
                break;
            }
            continue;
        }
        idle = 0;
        t.lastActivity = std::chrono::steady_clock::now();
        if (complete) {
            char scratch[4];
            ssize_t r = ::recv(t.fd.get(), scratch, sizeof scratch, MSG_DONTWAIT);
            if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
            // Peer data or a close (r >= 0) after the whole file counts as Done; a receive error
            // counts as Failed.
            end = r >= 0 ? TransferState::Done : TransferState::Failed;
            break;
        }
        if (!(p[0].revents & POLLOUT)) break;  // error or hang-up before the file was through
        // A new window is mapped once the position passes the end of the current one.
        if (t.position >= t.window.start() + t.window.length() && !t.window.MapAt(t.file.fd(), size, t.position)) break;
        const uint64_t chunk = NextChunkLength(t.position, size);
        ssize_t s =
            ::send(t.fd.get(), t.window.At(t.position), static_cast<std::size_t>(chunk), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (s < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            break;
        }
        // Partial sends are fine; both counters advance only by what the socket took.
        t.position += static_cast<uint64_t>(s);
        t.sent += static_cast<uint64_t>(s);
        if (t.position >= size) {
            // A package cut short on disk meanwhile has not gone up whole, whatever was sent.
            struct stat st {};
            // The size is checked again with fstat once the last byte is sent. Storing Done here
            // lets the polling thread see completion while this thread still waits for the peer.
            if (::fstat(t.file.fd(), &st) != 0 || static_cast<uint64_t>(st.st_size) != size) break;
            t.state.store(TransferState::Done);
        }
    }
    // Overwrites any Done stored above. For example, a stop after the whole file was sent but
    // before the peer closed ends the transfer as Failed.
    t.state.store(end);
    // The mapping and file are closed here, while the socket stays open until Release.
    t.window.Unmap();
    t.file.Close();
    std::lock_guard lock(mutex_);
    endedQueue_.push_back(&t);
    Wake(endedFd_.get());
}

void PackageFileServer::Release(Transfer* ended) {
    for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
        // A pointer not found in transfers_ is ignored.
        if (it->get() != ended) continue;
        std::unique_ptr<Transfer> t = std::move(*it);
        transfers_.erase(it);
        // Joined before anything is closed, so the sender has finished with every field.
        if (t->thread.joinable()) t->thread.join();
        t->fd.reset();
        t->window.Unmap();
        t->file.Close();
        active_.fetch_sub(1);
        TransferSummary summary;
        summary.request = t->request;
        summary.peer = t->peer;
        summary.size = t->size;
        summary.sent = t->sent;
        summary.state = t->state.load();
        if (TransferUploaded(summary) && options_.log) {
            // The log line is written only for a transfer that TransferUploaded accepts.
            options_.log->Append(common::LogPane::Operation, kUploadedLine, false);
        }
        std::function<void(const TransferSummary&)> callback;
        {
            std::lock_guard lock(mutex_);
            // The callback is copied under the lock and called after it is released, so the
            // callback may itself call SetTransferEnded.
            callback = ended_;
        }
        if (callback) callback(summary);
        return;
    }
}

void PackageFileServer::ReleaseAll() {
    // Stop has woken every sender; each ends and queues itself.
    for (auto& t : transfers_) {
        if (t->thread.joinable()) t->thread.join();
    }
    // Records are freed without summaries or callbacks.
    transfers_.clear();
    {
        std::lock_guard lock(mutex_);
        // Pointers still queued refer to records already freed, so the queue is emptied with them.
        endedQueue_.clear();
    }
    active_.store(0);
}

}  // namespace devlink
