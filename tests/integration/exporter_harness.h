#pragma once
// `rigvane-cli serve` as a child process for the exporter's tests: started with the farm's
// ports, its standard error drained on a thread of its own (a sweep logs every range), the
// bound address taken from its "listening on" line, and SIGTERM at the end.
#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/run_program.h"

namespace exporter_test {

using Clock = std::chrono::steady_clock;

// A TCP port free on `ip` at this moment.
inline int FreeTcpPort(const char* ip = "127.0.0.1") {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, ip, &a.sin_addr);
    socklen_t len = sizeof a;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        port = ntohs(a.sin_port);
    }
    ::close(fd);
    return port;
}

// A child whose standard error is collected; waits are bounded by deadlines.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Exit(std::chrono::seconds(10));
        }
        if (reader_.joinable()) reader_.join();
    }

    bool Start(const std::vector<std::string>& args) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], STDERR_FILENO);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        if (pid_ < 0) {
            ::close(fds[0]);
            return false;
        }
        reader_ = std::thread([this, fd = fds[0]] {
            char buf[4096];
            ssize_t n;
            while ((n = ::read(fd, buf, sizeof buf)) > 0) {
                std::lock_guard lock(mutex_);
                err_.append(buf, static_cast<std::size_t>(n));
                cv_.notify_all();
            }
            ::close(fd);
            std::lock_guard lock(mutex_);
            ended_ = true;
            cv_.notify_all();
        });
        return true;
    }

    // The first match of `pattern` in standard error, waiting up to `timeout`; empty if none.
    std::smatch AwaitError(const std::regex& pattern, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        std::smatch m;
        cv_.wait_for(lock, timeout, [&] {
            copy_ = err_;
            return std::regex_search(copy_, m, pattern) || ended_;
        });
        return m;
    }

    std::string err() {
        std::lock_guard lock(mutex_);
        return err_;
    }

    bool Signal(int signal) { return pid_ > 0 && ::kill(pid_, signal) == 0; }
    pid_t pid() const { return pid_; }

    // The exit code once the child has ended within `timeout`; -1 when it has not (or died
    // by a signal).
    int Exit(std::chrono::milliseconds timeout) {
        if (pid_ <= 0) return -1;
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(timeout.count()));
            ::close(pidfd);
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::string err_;
    std::string copy_;
    bool ended_ = false;
};

// Starts serve with `extra` (after "serve"), returns the "host:port" it listens on or empty.
inline std::string StartServe(Child& child, const std::string& config, int apiPort, int svcPort,
                              const std::vector<std::string>& extra) {
    std::vector<std::string> args = {test_support::ProgramPath("rigvane-cli"),
                                     "--config",
                                     config,
                                     "--api-port",
                                     std::to_string(apiPort),
                                     "--svc-port",
                                     std::to_string(svcPort),
                                     "serve"};
    args.insert(args.end(), extra.begin(), extra.end());
    if (!child.Start(args)) return {};
    const std::smatch m =
        child.AwaitError(std::regex("listening on http://([0-9.:]+)/metrics"), std::chrono::seconds(30));
    return m.empty() ? std::string() : m[1].str();
}

inline int SplitPort(const std::string& hostPort) { return std::stoi(hostPort.substr(hostPort.rfind(':') + 1)); }

// The value of a sample line "name{labels} value" or "name value" in `text`; -1 without one.
inline double SampleOf(const std::string& text, const std::string& nameAndLabels) {
    const std::size_t at = text.find("\n" + nameAndLabels + " ");
    if (at == std::string::npos) return -1;
    return std::stod(text.substr(at + 1 + nameAndLabels.size() + 1));
}

// GET /metrics until `ready` holds for the text or the deadline passes; the last text.
template <class Ready>
std::string AwaitMetrics(const std::string& host, int port, Ready ready, std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string last;
    httplib::Client client(host, port);
    client.set_connection_timeout(2, 0);
    client.set_read_timeout(5, 0);
    while (Clock::now() < deadline) {
        auto res = client.Get("/metrics");
        if (res && res->status == 200) {
            last = res->body;
            if (ready(last)) return last;
        }
        // Polled with a deadline: the next sweep is awaited, and it cannot change faster.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return last;
}

}  // namespace exporter_test
