// Firmware transfer over loopback: a package (1 GiB unless RIGVANE_BENCH_TRANSFER_MB says
// otherwise) pushed to a simulated board's transfer port and served by the package file
// server, each beside a plain socat copy of the same file into the same receiver, and the
// process's peak memory, which must stay flat: the package is never read whole. Prints
// figures; never fails on speed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/unique_fd.h"
#include "link/package_file_server.h"
#include "link/package_transfer.h"
#include "sim/farm.h"
#include "sim/package_receive.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kMB = 1e6;

double PeakRssMiB() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

bool WritePackage(const std::string& path, uint64_t size) {
    common::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd) return false;
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
    for (uint64_t left = size; left > 0;) {
        const std::size_t n = left < block.size() ? static_cast<std::size_t>(left) : block.size();
        if (::write(fd.get(), block.data(), n) != static_cast<ssize_t>(n)) return false;
        left -= n;
    }
    return true;
}

double Rate(uint64_t bytes, Clock::duration took) {
    const double seconds = std::chrono::duration<double>(took).count();
    return seconds > 0 ? static_cast<double>(bytes) / kMB / seconds : 0;
}

// socat copies the file into a connection this process accepts and reads as a board does.
double SocatRate(const std::string& path, uint64_t size) {
    common::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener.get(), 1) != 0 ||
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return 0;
    }
    const std::string from = "OPEN:" + path + ",rdonly";
    const std::string to = "TCP:127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    // Blocks of 64 KiB, as the push and the server send: socat's default 8 KiB would make the
    // reference needlessly slow.
    std::vector<char*> argv = {const_cast<char*>("socat"),
                               const_cast<char*>("-u"),
                               const_cast<char*>("-b"),
                               const_cast<char*>("65536"),
                               const_cast<char*>(from.c_str()),
                               const_cast<char*>(to.c_str()),
                               nullptr};
    const auto start = Clock::now();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "socat", nullptr, nullptr, argv.data(), environ) != 0) return 0;
    common::UniqueFd conn(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    const sim::ReceivedStream got = sim::ReceiveStream(conn.get(), size, -1, std::chrono::seconds(30));
    const auto took = Clock::now() - start;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return got.bytes == size ? Rate(size, took) : 0;
}

}  // namespace

int main() {
    uint64_t megabytes = 1024;
    if (const char* mb = std::getenv("RIGVANE_BENCH_TRANSFER_MB")) megabytes = std::strtoull(mb, nullptr, 10);
    const uint64_t size = megabytes * 1024 * 1024;
    char dir[] = "/tmp/rigvane_transfer_bench.XXXXXX";
    if (!::mkdtemp(dir)) return 1;
    const std::string path = std::string(dir) + "/package.tar.gz";
    if (!WritePackage(path, size)) {
        std::fprintf(stderr, "transfer bench: cannot write %s\n", path.c_str());
        return 1;
    }
    const double rssBefore = PeakRssMiB();

    // Push: PushPackage against a board of minersim in this process.
    sim::Farm farm(sim::FarmOptions::Hermetic());
    sim::Board& board = farm.AddBoard("127.78.0.1");
    std::string error;
    if (!farm.Start(error)) {
        std::fprintf(stderr, "transfer bench: %s\n", error.c_str());
        return 1;
    }
    devlink::PackageFile file;
    file.Open(path);
    devlink::PushParams push;
    push.ip = board.ip();
    push.package = &file;
    push.connectTimeout = std::chrono::milliseconds(1000);
    push.svcPort = farm.ports().svc;
    push.transferPort = farm.ports().transfer;
    auto start = Clock::now();
    const devlink::PushOutcome outcome = devlink::PushPackage(push);
    const double pushRate = Rate(size, Clock::now() - start);
    const auto pushed = board.received().pushes;
    const bool pushWhole = outcome == devlink::PushOutcome::Upgraded && pushed.size() == 1 && pushed[0].bytes == size;
    farm.Stop();

    // Serve: the package file server to a board pulling from offset 0.
    devlink::FileServerOptions options;
    options.bindAddress = "127.0.0.1";
    options.port = 0;
    devlink::PackageFileServer server(options);
    server.Start();
    server.SetPackagePath(path);
    start = Clock::now();
    const sim::PullResult pulled =
        sim::PullPackage("127.0.0.1", server.port(), "1:1:dev:96:0", size, -1, std::chrono::seconds(30));
    const double serveRate = Rate(size, Clock::now() - start);
    server.Stop();

    const double socatRate = SocatRate(path, size);
    const double rssAfter = PeakRssMiB();
    std::filesystem::remove_all(dir);

    std::printf("package                 %llu MiB\n", static_cast<unsigned long long>(megabytes));
    std::printf("push  (to transfer port) %8.1f MB/s%s\n", pushRate, pushWhole ? "" : "  (did not arrive whole)");
    std::printf("serve (file server)      %8.1f MB/s%s\n", serveRate,
                pulled.stream.bytes == size ? "" : "  (did not arrive whole)");
    if (socatRate > 0) {
        std::printf("socat (plain copy)       %8.1f MB/s\n", socatRate);
        std::printf("push / socat %.0f %%, serve / socat %.0f %% (target: at least 90 %%)\n",
                    pushRate * 100 / socatRate, serveRate * 100 / socatRate);
    } else {
        std::printf("socat (plain copy)       not run (socat missing?)\n");
    }
    std::printf("peak memory %.1f MiB (%.1f MiB before the transfers)\n", rssAfter, rssBefore);
    return 0;
}
