// The exporter's HTTP side under requests no scraper sends: unknown paths, a huge header, too
// many header fields, an announced huge body, clients that stall. Each gets an error or a
// close; the exporter keeps serving and keeps sweeping.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "common/unique_fd.h"
#include "exporter_harness.h"
#include "support/farm_suite.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

using exporter_test::Child;
using exporter_test::Clock;

common::UniqueFd Connect(int port) {
    common::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return {};
    return fd;
}

// Sends what the server takes (it may close early) and reads until it closes or `timeout`.
struct Exchange {
    std::string reply;
    bool closed = false;  // the server closed the connection
};

// Sends the whole request first, then reads until the deadline. If connect fails, the default
// Exchange (empty reply, closed false) comes back, and the caller reports that as neither an
// answer nor a close.
Exchange Talk(int port, const std::string& request, std::chrono::milliseconds timeout) {
    Exchange e;
    common::UniqueFd fd = Connect(port);
    if (!fd) return e;
    std::size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(fd.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        // A failed send ends the sending but not the reading: the server may already have answered
        // with an error before closing. MSG_NOSIGNAL keeps a send after that close from raising
        // SIGPIPE.
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    const auto deadline = Clock::now() + timeout;
    char buf[4096];
    while (Clock::now() < deadline) {
        pollfd p{fd.get(), POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The wait is clamped at 0 because a negative poll time-out would wait forever. A time-out
        // or poll error leaves closed false.
        if (::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0) break;
        const ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
        // A return of 0 is an orderly close; a negative one, such as a reset, is counted as a
        // close too.
        if (n <= 0) {
            e.closed = true;
            break;
        }
        e.reply.append(buf, static_cast<std::size_t>(n));
    }
    return e;
}

// The reply up to its first CRLF, or the whole reply when there is none, since substr(0, npos)
// takes everything.
std::string StatusLine(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

// The farm is shared by the whole suite; each test gets its own exporter process on a fresh port.
class ExporterHttp : public test_support::FarmSuite {
protected:
    static void SetUpTestSuite() {
        StartFarm([](sim::Farm& farm) {
            farm.AddBoard("127.71.0.1", sim::ModelProfile("QV-J3", "127.71.0.1"));
            farm.AddBoard("127.71.0.2", sim::ModelProfile("QV-P3", "127.71.0.2"));
            // A miner whose texts try to forge a series of their own.
            sim::BoardProfile hostile = sim::ModelProfile("QV-J3", "127.71.0.3");
            // These texts carry quotes, newlines and backslashes, which must be escaped inside a
            // label value; HostileMinerTextsStayInsideTheirLabels checks that they are.
            hostile.devName = "x\"} 1\nrigvane_miner_up{ip=\"6.6.6.6\"} 1\n# \\";
            hostile.version = "1.0\"\n\\";
            hostile.powerType = "\"}\n";
            farm.AddBoard("127.71.0.3", hostile);
        });
    }
    static void TearDownTestSuite() { StopFarm(); }

    // Port 0 lets the kernel pick a free port. StartServe returns the bound address, which
    // SplitPort reduces to its port; an empty result means the start failed, and its stderr is
    // shown.
    void SetUp() override {
        const std::string bound =
            exporter_test::StartServe(serve_, folder_.File("config.ini"), farm().ports().api, farm().ports().svc,
                                      {"--listen", "127.0.0.1:0", "--interval", "1", "127.71.0.1-4"});
        ASSERT_FALSE(bound.empty()) << serve_.err();
        port_ = exporter_test::SplitPort(bound);
    }
    // The exporter must exit with 0 within 30 s of the signal, so a test that leaves it hung fails
    // here.
    void TearDown() override {
        serve_.Signal(stopSignal_);
        EXPECT_EQ(serve_.Exit(std::chrono::seconds(30)), 0) << serve_.err();
    }

    // Waits for any non-empty exposition and returns the current sweep counter, as a baseline for
    // SweepsGrowPast.
    double Sweeps() {
        const std::string text = exporter_test::AwaitMetrics(
            "127.0.0.1", port_, [](const std::string& t) { return !t.empty(); }, std::chrono::seconds(30));
        return exporter_test::SampleOf(text, "rigvane_sweeps_total");
    }

    // Sweeps go on: the count grows past `than`.
    bool SweepsGrowPast(double than) {
        // Waits up to 60 s. The count is read again after the wait, so a time-out gives false
        // rather than a stale true.
        const std::string text = exporter_test::AwaitMetrics(
            "127.0.0.1", port_,
            [than](const std::string& t) { return exporter_test::SampleOf(t, "rigvane_sweeps_total") > than; },
            std::chrono::seconds(60));
        return exporter_test::SampleOf(text, "rigvane_sweeps_total") > than;
    }

    test_support::TempFolder folder_{"exporter_http"};
    Child serve_;
    int port_ = 0;
    // The signal TearDown sends; PathsAndMethods switches it to SIGINT.
    int stopSignal_ = SIGTERM;
};

TEST_F(ExporterHttp, PathsAndMethods) {
    stopSignal_ = SIGINT;  // stops as cleanly as SIGTERM does
    httplib::Client client("127.0.0.1", port_);
    auto index = client.Get("/");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->status, 200);
    EXPECT_NE(index->body.find("href=\"/metrics\""), std::string::npos);
    EXPECT_EQ(index->get_header_value("Content-Type"), "text/html; charset=utf-8");

    auto metrics = client.Get("/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->status, 200);
    EXPECT_EQ(metrics->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");

    // Each of these paths either shares a prefix with /metrics or would normalise to it. All must
    // get 404: only the exact path serves metrics.
    for (const char* path : {"/nope", "/metrics/../etc/passwd", "/metricsx", "//metrics"}) {
        auto r = client.Get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 404) << path;
    }
    auto post = client.Post("/metrics", "x", "text/plain");
    ASSERT_TRUE(post);
    // Any error status is accepted for a POST, for example 404 or 405.
    EXPECT_GE(post->status, 400);
}

TEST_F(ExporterHttp, MalformedRequestsGetAnErrorOrACloseAndServingGoesOn) {
    const double before = Sweeps();
    struct Case {
        const char* name;
        std::string request;
    };
    std::string manyFields = "GET /metrics HTTP/1.1\r\nHost: x\r\n";
    // Fields named X-F0 to X-F499, each of the form "X-F7: v".
    for (int i = 0; i < 500; ++i) manyFields += "X-F" + std::to_string(i) + ": v\r\n";
    manyFields += "\r\n";
    const std::vector<Case> cases = {
        {"a header line of 1 MiB",
         "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(1 << 20, 'a') + "\r\n\r\n"},
        {"a request line of 1 MiB", "GET /" + std::string(1 << 20, 'm') + " HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"500 header fields", manyFields},
        {"a body of 100 MB announced", "POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000\r\n\r\nabc"},
        {"no HTTP at all", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + "\r\n\r\n"},
        {"a NUL in the request line", std::string("GET /met\0rics HTTP/1.1\r\nHost: x\r\n\r\n", 36)},
    };
    // Each case runs on its own connection, with 15 s to answer or close.
    for (const Case& c : cases) {
        const Exchange e = Talk(port_, c.request, std::chrono::seconds(15));
        // An empty reply without a close means the server still held the connection after 15 s.
        EXPECT_TRUE(e.closed || !e.reply.empty()) << c.name << ": neither an answer nor a close";
        if (!e.reply.empty()) {
            const std::string status = StatusLine(e.reply);
            // " 4" in the status line means a 4xx status, such as "HTTP/1.1 400 Bad Request".
            EXPECT_TRUE(status.find(" 4") != std::string::npos) << c.name << ": " << status;
        }
    }
    // Still serving, and the sweeps went on meanwhile.
    EXPECT_TRUE(SweepsGrowPast(before)) << serve_.err();
}

TEST_F(ExporterHttp, StalledClientsAreClosedWithoutStallingTheSweeps) {
    const double before = Sweeps();
    // More stalled clients than the server has threads: each is dropped at the read time-out.
    std::vector<common::UniqueFd> stalled;
    // Twelve connections: odd ones send the start of a request line, even ones send zero bytes and
    // so never send anything.
    for (int i = 0; i < 12; ++i) {
        common::UniqueFd fd = Connect(port_);
        ASSERT_TRUE(fd);
        const char* partial = i % 2 ? "GET /metr" : "";
        ::send(fd.get(), partial, std::strlen(partial), MSG_NOSIGNAL);
        stalled.push_back(std::move(fd));
    }
    // One deadline is shared by all twelve sockets rather than a minute for each.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    for (const common::UniqueFd& fd : stalled) {
        bool closed = false;
        // Data received from the server keeps the loop going; only recv returning 0 or less counts
        // as a close.
        while (!closed && Clock::now() < deadline) {
            pollfd p{fd.get(), POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // Reaching the deadline breaks out with closed still false, which the check below
            // reports.
            if (::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0) break;
            char buf[256];
            closed = ::recv(fd.get(), buf, sizeof buf, 0) <= 0;
        }
        EXPECT_TRUE(closed) << "a stalled client was not closed within a minute";
    }
    // Past before + 1 means at least two more sweeps, so sweeping went on while the stalled
    // clients were held.
    EXPECT_TRUE(SweepsGrowPast(before + 1)) << serve_.err();
}

TEST_F(ExporterHttp, HostileMinerTextsStayInsideTheirLabels) {
    // Waits for a completed sweep, so the hostile board's series are in the exposition.
    const std::string text = exporter_test::AwaitMetrics(
        "127.0.0.1", port_,
        [](const std::string& t) { return exporter_test::SampleOf(t, "rigvane_sweeps_total") >= 1; },
        std::chrono::seconds(60));
    ASSERT_NE(text.find("rigvane_miner_up{ip=\"127.71.0.3\""), std::string::npos) << text;
    // A forged series would appear as a line of its own; it must not.
    EXPECT_EQ(text.find("rigvane_miner_up{ip=\"6.6.6.6\"}"), std::string::npos);
    // The device name appears escaped inside its label: each quote as \", each newline as \n, each
    // backslash as \\.
    EXPECT_NE(text.find("\\\"} 1\\nrigvane_miner_up{ip=\\\"6.6.6.6\\\"} 1\\n# \\\\"), std::string::npos) << text;
    const test_support::ProgramRun check =
        test_support::RunProgram({"/usr/bin/promtool", "check", "metrics"}, folder_.path(), text);
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

// Each of these argument sets must make serve stop with exit code 2: a listen address with no
// port, with a host name, with a port beyond 65535, in IPv6 form or with a three-part address; a
// zero or non-numeric interval; no --listen at all; and a range ending past 255.
TEST(ExporterUsage, RefusedListenAddressesAndIntervals) {
    test_support::TempFolder folder("exporter_usage");
    const std::vector<std::vector<std::string>> cases = {
        {"--listen", "127.0.0.1"},
        {"--listen", "localhost:9410"},
        {"--listen", "127.0.0.1:65536"},
        {"--listen", "[::1]"},
        {"--listen", "1.2.3:80"},
        {"--listen", "127.0.0.1:0", "--interval", "0"},
        {"--listen", "127.0.0.1:0", "--interval", "x"},
        {"127.71.0.1-4"},
        {"--listen", "127.0.0.1:0", "127.71.0.9-300"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {test_support::ProgramPath("rigvane-cli"), "--config",
                                         folder.File("config.ini"), "serve"};
        argv.insert(argv.end(), c.begin(), c.end());
        const test_support::ProgramRun r = test_support::RunProgram(argv, folder.path());
        std::string words;
        // The case's words joined with spaces, for the failure message only.
        for (const auto& w : c) words += w + " ";
        EXPECT_EQ(r.exitCode, 2) << words << r.err;
    }
}

}  // namespace
