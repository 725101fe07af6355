#pragma once
// The station's package file server: a board told to upgrade connects, sends one request
// (see file_server_request.h) and is streamed the package from the requested offset. The
// server listens from start to exit and serves whatever package path is set at the moment
// a request arrives.
//
// Threads: one server thread accepts, reads requests and handles the end of transfers (the
// window thread's socket notifications of the original design); each transfer has its own
// sender thread, which touches only its own record and hands the record back to the server
// thread when it ends. Stop ends them all and joins them.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/language.h"
#include "common/log_sink.h"
#include "common/prompter.h"
#include "common/unique_fd.h"
#include "link/file_server_request.h"
#include "link/package_mapping.h"

namespace devlink {

// A transfer record's states.
enum class TransferState : int { Nothing = 0, Sending = 6, Done = 8, Failed = 9 };

inline constexpr int kFileServerSendBuffer = 262144;
inline constexpr const char* kUploadedLine = "升级文件上传成功，请等待升级\r\n";

struct FileServerOptions {
    std::string bindAddress = "0.0.0.0";
    uint16_t port = 2425;  // 0 = chosen by the system (tests); see PackageFileServer::port()
    // Start-up failures are told in English by Rigvane and in Chinese by Scoutrel.
    common::Lang messageLang = common::Lang::En;
    // A transfer that sees no activity for idleTicks waits of idleTick ends.
    std::chrono::milliseconds idleTick{1000};
    int idleTicks = 180;
    // Boards send their request as soon as they are connected: a connection that has not
    // sent one within this time is closed.
    std::chrono::milliseconds requestDeadline{5000};
    // Connections waiting for their request; when one more comes, the oldest gives way.
    std::size_t maxWaitingClients = 64;
    // Transfers served at once; a request beyond them is closed unanswered (the board asks
    // again).
    std::size_t maxTransfers = 64;
    // Where the "uploaded" line goes (the operation pane); none = nowhere.
    common::LogSink* log = nullptr;
    // Where start-up failures are shown; none = standard error.
    common::Prompter* prompter = nullptr;
};

// How one transfer ended, handed to the callback on the server thread.
struct TransferSummary {
    FileRequest request;
    std::string peer;  // the board's address
    uint64_t size = 0;
    uint64_t sent = 0;  // bytes from the requested offset on
    TransferState state = TransferState::Nothing;
};

// Whether the package went up: the whole of it from the requested offset was sent and the
// board did not break off. Both programs say "uploaded" (kUploadedLine) on this alone.
bool TransferUploaded(const TransferSummary& summary);

enum class FileServerStart { Started, SocketFailed, BindFailed, ReuseFailed, ListenFailed, ThreadFailed };
// The message box of a start-up failure in the given language; empty for Started.
std::string FileServerStartMessage(FileServerStart result, common::Lang lang);

class PackageFileServer {
public:
    explicit PackageFileServer(FileServerOptions options);
    ~PackageFileServer();
    PackageFileServer(const PackageFileServer&) = delete;
    PackageFileServer& operator=(const PackageFileServer&) = delete;

    // Listens and starts the server thread; a failure is shown and leaves the server off.
    FileServerStart Start();
    void Stop();
    bool listening() const { return listening_.load(); }
    uint16_t port() const { return port_.load(); }

    // The package to serve; empty = none (requests are dropped).
    void SetPackagePath(std::string path);
    std::string packagePath() const;

    // Called on the server thread after a transfer has been closed and released.
    void SetTransferEnded(std::function<void(const TransferSummary&)> callback);
    // Transfers whose sender has not been released yet.
    std::size_t activeTransfers() const { return active_.load(); }

private:
    struct Client {
        common::UniqueFd fd;
        std::string peer;
        std::chrono::steady_clock::time_point accepted;
    };
    struct Transfer;

    void Serve();
    int PollTimeout(std::chrono::steady_clock::time_point now) const;
    void DropExpiredClients(std::chrono::steady_clock::time_point now);
    bool GiveWayToNewConnection();
    void AcceptSome();
    void ReadRequest(Client client);
    std::unique_ptr<Transfer> OpenTransfer(Client& client, const FileRequest& request);
    void Send(Transfer& transfer);
    void Release(Transfer* ended);
    void ReleaseAll();

    const FileServerOptions options_;
    common::UniqueFd listenFd_;
    common::UniqueFd stopFd_;   // readable once Stop begins
    common::UniqueFd endedFd_;  // a sender thread has ended its transfer
    // Held in reserve for the descriptor limit: closed to take and close one connection
    // that could not be accepted, so that it does not keep the listening socket ready.
    common::UniqueFd spareFd_;
    std::thread thread_;
    std::atomic<bool> listening_{false};
    std::atomic<uint16_t> port_{0};
    std::atomic<std::size_t> active_{0};

    mutable std::mutex mutex_;  // guards the three below
    std::string packagePath_;
    std::function<void(const TransferSummary&)> ended_;
    std::vector<Transfer*> endedQueue_;

    // Server thread only.
    std::list<Client> clients_;  // oldest first
    std::chrono::steady_clock::time_point acceptPausedUntil_{};
    std::list<std::unique_ptr<Transfer>> transfers_;
};

}  // namespace devlink
