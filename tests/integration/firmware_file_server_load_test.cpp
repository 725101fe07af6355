// The package file server under a thousand connections that never send a request, with the
// descriptor limit of the process lowered so that the server runs out of descriptors: a
// board's request is still served whole and in time, and the server thread does not spin.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/log_sink.h"
#include "common/unique_fd.h"
#include "firmware_harness.h"
#include "link/package_file_server.h"
#include "sim/package_receive.h"

namespace {

using namespace std::chrono_literals;

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        }
        ::closedir(d);
    }
    return names;
}

// The stat file of this process's thread of that name, opened while descriptors are to be had.
common::UniqueFd ThreadStatFile(const std::string& name) {
    for (const std::string& tid : Entries("/proc/self/task")) {
        std::string comm;
        std::getline(std::ifstream("/proc/self/task/" + tid + "/comm"), comm);
        if (comm != name) continue;
        return common::UniqueFd(::open(("/proc/self/task/" + tid + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
    }
    return common::UniqueFd();
}

// The thread's CPU time (user + system), read again from its open stat file.
std::chrono::milliseconds ThreadCpu(int statFd) {
    char text[1024] = {};
    const ssize_t n = ::pread(statFd, text, sizeof text - 1, 0);
    const std::string stat(text, n > 0 ? static_cast<std::size_t>(n) : 0);
    // Fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    return std::chrono::milliseconds((utime + stime) * 1000 / ::sysconf(_SC_CLK_TCK));
}

class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        ok_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    bool ok_ = false;
};

TEST(FileServerUnderLoad, BoardIsServedWhileAThousandIdleConnectionsAreOpen) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers probe memory through a pipe of their own, which the exhausted descriptor
    // table refuses: every check would then report a false fault.
    GTEST_SKIP() << "runs out of descriptors on purpose, which the sanitizers' own checks need";
#endif
    firmware_test::TempFolder folder;
    common::RecordingLogSink log;
    devlink::FileServerOptions o;
    o.bindAddress = "127.0.0.1";
    o.port = 0;
    o.log = &log;
    devlink::PackageFileServer server(o);
    ASSERT_EQ(server.Start(), devlink::FileServerStart::Started);
    const uint64_t size = 300000;
    const std::string path = firmware_test::MakePackage(folder.File("p.tar.gz"), size);
    server.SetPackagePath(path);
    const uint64_t digest = sim::DigestOfFile(path);

    const common::UniqueFd serverStat = ThreadStatFile("pkg-file-server");
    ASSERT_TRUE(serverStat.valid());

    constexpr int kIdle = 1000;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(server.port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Every socket of the test is made before the first connect: from then on the server
    // takes each descriptor that comes free.
    common::UniqueFd board(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(board.valid());
    std::vector<common::UniqueFd> idle;
    int highest = board.get();
    for (int i = 0; i < kIdle; ++i) {
        idle.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        ASSERT_TRUE(idle.back().valid()) << "connection " << i;
        highest = std::max(highest, idle.back().get());
    }
    // New descriptors are the lowest free numbers, so the test's own now fill every gap: the
    // limit leaves the server a few numbers above them and it runs out long before the idle
    // connections do.
    DescriptorLimit limit(static_cast<rlim_t>(highest) + 1 + 4);
    ASSERT_TRUE(limit.ok());
    for (const common::UniqueFd& fd : idle) ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    std::this_thread::sleep_for(1s);

    const auto cpuBefore = ThreadCpu(serverStat.get());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(::connect(board.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    const std::string request = "1:1a2b:dev:96:0";
    ASSERT_EQ(::send(board.get(), request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    const sim::ReceivedStream got = sim::ReceiveStream(board.get(), size, -1, 10s);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(got.bytes, size);
    EXPECT_EQ(got.digest, digest);
    EXPECT_LT(took, 10s);

    // The idle connections stay open a while longer: the server thread must sleep meanwhile.
    std::this_thread::sleep_until(start + 3s);
    const auto cpuAfter = ThreadCpu(serverStat.get());
    EXPECT_LT(cpuAfter - cpuBefore, 300ms) << "the server thread spins";
    // The server has let silent connections go rather than hold them.
    std::vector<pollfd> watch;
    for (const common::UniqueFd& fd : idle) watch.push_back({fd.get(), POLLRDHUP, 0});
    ::poll(watch.data(), watch.size(), 0);
    int closed = 0;
    for (const pollfd& p : watch) closed += (p.revents & POLLRDHUP) != 0;
    EXPECT_GT(closed, 0);
    idle.clear();
    server.Stop();
}

}  // namespace
