// The exporter against clients that try to hold it: requests sent a byte at a time, thousands
// of connections that never send, and a header that never ends. A scrape still gets its
// answer within its time-out, and the memory taken by the attack is given back.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/unique_fd.h"
#include "exporter_harness.h"
#include "support/farm_suite.h"
#include "support/process_memory.h"
#include "support/temp_folder.h"

namespace {

using exporter_test::Child;
using exporter_test::Clock;

common::UniqueFd Connect(int port, bool block = true) {
    common::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (block ? 0 : SOCK_NONBLOCK), 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    const int r = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (r != 0 && !(errno == EINPROGRESS && !block)) return {};
    return fd;
}

class ExporterSlowClients : public test_support::FarmSuite {
protected:
    static void SetUpTestSuite() {
        StartFarm([](sim::Farm& farm) { farm.AddBoard("127.72.9.1", sim::ModelProfile("QV-J3", "127.72.9.1")); });
    }
    static void TearDownTestSuite() { StopFarm(); }

    void SetUp() override {
        const std::string bound =
            exporter_test::StartServe(serve_, folder_.File("config.ini"), farm().ports().api, farm().ports().svc,
                                      {"--listen", "127.0.0.1:0", "--interval", "1", "127.72.9.1-1"});
        ASSERT_FALSE(bound.empty()) << serve_.err();
        port_ = exporter_test::SplitPort(bound);
        const std::string first = exporter_test::AwaitMetrics(
            "127.0.0.1", port_, [](const std::string& t) { return t.find("rigvane_miner_up{") != std::string::npos; },
            std::chrono::seconds(30));
        ASSERT_NE(first.find("rigvane_miner_up{"), std::string::npos) << serve_.err();
    }
    void TearDown() override {
        serve_.Signal(SIGTERM);
        EXPECT_EQ(serve_.Exit(std::chrono::seconds(30)), 0) << serve_.err();
    }

    // One scrape as Prometheus makes it, with its 10 s time-out: true when it got the miners.
    bool Scrape() {
        httplib::Client client("127.0.0.1", port_);
        client.set_connection_timeout(10, 0);
        client.set_read_timeout(10, 0);
        client.set_write_timeout(10, 0);
        const auto start = Clock::now();
        auto res = client.Get("/metrics");
        const bool ok = res && res->status == 200 && res->body.find("rigvane_miner_up{") != std::string::npos;
        return ok && Clock::now() - start < std::chrono::seconds(10);
    }

    test_support::TempFolder folder_{"exporter_slow"};
    Child serve_;
    int port_ = 0;
};

TEST_F(ExporterSlowClients, SlowlorisClientsDoNotKeepOutAScrape) {
    std::atomic<bool> stop{false};
    std::atomic<int> closedByServer{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 8; ++i) {
        clients.emplace_back([&, i] {
            common::UniqueFd fd = Connect(port_);
            if (!fd) return;
            const std::string head = "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Slow-" + std::to_string(i) + ": ";
            ::send(fd.get(), head.data(), head.size(), MSG_NOSIGNAL);
            // A byte a second, well inside any read time-out, for as long as the test lasts.
            while (!stop.load()) {
                if (::send(fd.get(), "a", 1, MSG_NOSIGNAL) != 1) {
                    closedByServer.fetch_add(1);
                    return;
                }
                for (int t = 0; t < 10 && !stop.load(); ++t)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_TRUE(Scrape());
    // Each slow request has a whole-request deadline, not one per byte.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (closedByServer.load() < 8 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.store(true);
    for (auto& t : clients) t.join();
    EXPECT_EQ(closedByServer.load(), 8);
    EXPECT_TRUE(Scrape());
}

TEST_F(ExporterSlowClients, TenThousandIdleConnectionsDoNotKeepOutAScrape) {
    // The test holds every connection itself: its descriptor limit is raised as far as the hard
    // limit allows; under a lower hard limit the count is scaled down to fit.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    const int count = static_cast<int>(std::min<rlim_t>(10000, limit.rlim_cur > 256 ? limit.rlim_cur - 256 : 0));
    ASSERT_GT(count, 500);
    std::vector<common::UniqueFd> idle;
    idle.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        common::UniqueFd fd = Connect(port_, false);
        if (fd) idle.push_back(std::move(fd));
    }
    EXPECT_GT(idle.size(), static_cast<std::size_t>(count) * 9 / 10);
    EXPECT_TRUE(Scrape());
    EXPECT_TRUE(Scrape());
}

TEST_F(ExporterSlowClients, AHeaderStreamOfThirtySecondsLeavesTheMemoryWhereItWas) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine: the resident size says nothing here";
#endif
    const long before = test_support::RssKiB(serve_.pid());
    ASSERT_GT(before, 0);
    long peak = before;
    const auto end = Clock::now() + std::chrono::seconds(30);
    std::string lines;
    for (int i = 0; i < 256; ++i) lines += "X-Stream-" + std::to_string(i) + ": " + std::string(100, 'v') + "\r\n";
    while (Clock::now() < end) {
        // When the server closes one stream, the next one starts.
        common::UniqueFd fd = Connect(port_);
        ASSERT_TRUE(fd);
        const std::string head = "GET /metrics HTTP/1.1\r\nHost: x\r\n";
        ::send(fd.get(), head.data(), head.size(), MSG_NOSIGNAL);
        while (Clock::now() < end && ::send(fd.get(), lines.data(), lines.size(), MSG_NOSIGNAL) > 0) {
            peak = std::max(peak, test_support::RssKiB(serve_.pid()));
        }
    }
    EXPECT_TRUE(Scrape());
    EXPECT_LT(peak - before, 100 * 1024);
    EXPECT_LT(test_support::RssKiB(serve_.pid()) - before, 100 * 1024);
}

}  // namespace
