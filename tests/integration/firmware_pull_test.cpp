// A board told by CMD_Upgrade pulls the package from the station's file server and reports
// the result with code 4: minersim's side of the pull against the real server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/unique_fd.h"
#include "firmware_harness.h"
#include "link/dev_package.h"
#include "link/package_file_server.h"
#include "sim/farm.h"
#include "sim/package_receive.h"

namespace {

using namespace std::chrono_literals;

class FirmwarePullTest : public ::testing::Test {
protected:
    void SetUp() override {
        devlink::FileServerOptions o;
        o.bindAddress = "127.0.0.1";
        o.port = 0;
        server_ = std::make_unique<devlink::PackageFileServer>(o);
        // The callback appends under mutex_ and notifies after the lock is released, so WaitEnded
        // can wake and see the new summary. The callback may run on a thread other than the
        // test's, which is why the mutex is needed.
        server_->SetTransferEnded([this](const devlink::TransferSummary& s) {
            {
                std::lock_guard lock(mutex_);
                ended_.push_back(s);
            }
            changed_.notify_all();
        });
        // The server has to be started before server_->port() is read for the farm options,
        // because binding to port 0 only yields a real port once it runs.
        ASSERT_EQ(server_->Start(), devlink::FileServerStart::Started);

        // The test is the station: it sends the announcement and hears the report.
        station_.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The socket is bound to loopback port 0. getsockname then reads back the port the kernel
        // chose, and that port becomes stationUdp, so board reports arrive at this socket.
        ASSERT_EQ(::bind(station_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        socklen_t len = sizeof addr;
        ASSERT_EQ(::getsockname(station_.get(), reinterpret_cast<sockaddr*>(&addr), &len), 0);

        sim::FarmOptions options = sim::FarmOptions::Hermetic();
        options.mgmt = true;
        // Port 0 lets the farm choose. Announce therefore reads farm_->ports().boardUdp after
        // Start rather than this field.
        options.ports.boardUdp = 0;
        options.ports.stationUdp = ntohs(addr.sin_port);
        options.ports.fileServer = server_->port();
        options.ports.broadcast = "127.255.255.255";
        farm_ = std::make_unique<sim::Farm>(options);
        farm_->AddBoard("127.45.0.1");
        sim::BoardProfile refusing = sim::ModelProfile("QV-J3", "127.45.0.2");
        // A result of 0 in the report is what the tests treat as failure. This board pulls the
        // file and then reports 0.
        refusing.mgmt.upgradeResult = 0;
        farm_->AddBoard("127.45.0.2", refusing);
        std::string error;
        ASSERT_TRUE(farm_->Start(error)) << error;
    }
    void TearDown() override {
        // The farm is destroyed before the server, the reverse of the order SetUp built them in.
        farm_.reset();
        server_.reset();
    }

    // Sends one CMD_Upgrade datagram to the board's UDP port at `ip`, addressed to the MAC that
    // sim::MacForAddress derives from the same address. An ASSERT failure here returns only from
    // this helper, not from the test.
    void Announce(const std::string& ip, uint64_t size) {
        const devlink::Bytes datagram = devlink::BuildUpgrade(sim::MacForAddress(ip), size);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(farm_->ports().boardUdp);
        ASSERT_EQ(::inet_pton(AF_INET, ip.c_str(), &to.sin_addr), 1);
        ASSERT_EQ(
            ::sendto(station_.get(), datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(datagram.size()));
    }
    // Waits up to 10000 ms for one datagram. Returns nullopt on timeout, on a recv error, on an
    // empty datagram, or when ParseReport rejects it. A datagram longer than 512 bytes is
    // truncated by recv.
    std::optional<devlink::DevReport> Report() {
        pollfd p{station_.get(), POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1) return std::nullopt;
        uint8_t buffer[512];
        ssize_t n = ::recv(station_.get(), buffer, sizeof buffer, 0);
        devlink::DevReport report;
        if (n <= 0 || !devlink::ParseReport(std::span<const uint8_t>(buffer, static_cast<std::size_t>(n)), report)) {
            return std::nullopt;
        }
        return report;
    }
    bool WaitEnded(std::size_t count) {
        std::unique_lock lock(mutex_);
        // The predicate form also counts summaries that arrived before the wait began. It returns
        // false if fewer than `count` have arrived after 10 s.
        return changed_.wait_for(lock, 10s, [&] { return ended_.size() >= count; });
    }

    firmware_test::TempFolder folder_;
    std::unique_ptr<devlink::PackageFileServer> server_;
    std::unique_ptr<sim::Farm> farm_;
    common::UniqueFd station_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<devlink::TransferSummary> ended_;
};

TEST_F(FirmwarePullTest, BoardPullsTheWholePackageAndReportsSuccess) {
    const uint64_t size = 300000;
    const std::string path = firmware_test::MakePackage(folder_.File("p.tar.gz"), size);
    server_->SetPackagePath(path);
    Announce("127.45.0.1", size);
    const auto report = Report();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->code, devlink::CMD_Upgrade);
    EXPECT_EQ(report->target, sim::MacForAddress("127.45.0.1"));
    EXPECT_NE(report->result, 0);
    // Exactly one pull of all 300000 bytes with the file's digest. Because MakePackage bytes never
    // repeat, a chunk read from the wrong offset would change the digest.
    const auto pulls = farm_->Find("127.45.0.1")->received().pulls;
    ASSERT_EQ(pulls.size(), 1u);
    EXPECT_EQ(pulls[0].bytes, size);
    EXPECT_EQ(pulls[0].digest, sim::DigestOfFile(path));
    devlink::FileRequest request;
    ASSERT_TRUE(devlink::ParseFileRequest(pulls[0].request, request)) << pulls[0].request;
    EXPECT_EQ(request.command, devlink::kFileCommandData);
    EXPECT_EQ(request.offset, 0u);
    // The board reports before the server necessarily calls back, so the summary is waited for
    // rather than read at once.
    ASSERT_TRUE(WaitEnded(1));
    EXPECT_EQ(ended_[0].state, devlink::TransferState::Done);
}

TEST_F(FirmwarePullTest, BoardWithoutAPackageToFetchReportsFailure) {
    // No package chosen: the server drops the request and the board has nothing to install.
    Announce("127.45.0.1", 1000);
    // Report still has to arrive: the failure is reported, not left silent.
    const auto report = Report();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->result, 0);
}

TEST_F(FirmwarePullTest, BoardThatFailsToInstallReportsFailureAfterThePull) {
    const std::string path = firmware_test::MakePackage(folder_.File("p.tar.gz"), 5000);
    server_->SetPackagePath(path);
    Announce("127.45.0.2", 5000);
    const auto report = Report();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->result, 0);
    // at(0) throws if nothing was pulled. The pull of all 5000 bytes shows the 0 result comes
    // after a complete transfer.
    EXPECT_EQ(farm_->Find("127.45.0.2")->received().pulls.at(0).bytes, 5000u);
}

}  // namespace
