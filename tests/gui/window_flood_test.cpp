// The window under a flood of report datagrams on its station port: it keeps answering the
// user during and after the flood, the log pane drops what it cannot show with one line that
// says so, and the memory stays bounded.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "common/unique_fd.h"
#include "link/dev_package.h"
#include "support/process_memory.h"
#include "support/window_harness.h"

namespace {

using gui_test::Find;
using gui_test::WindowRig;
using Clock = std::chrono::steady_clock;

// Pool and read-name reports, each of which the window logs, sent to a port as fast as
// loopback takes them for `length`.
void Flood(uint16_t port, std::chrono::seconds length, std::atomic<uint64_t>& sent) {
    common::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const devlink::Bytes reports[] = {
        devlink::BuildTextReport("0200AABBCC01", devlink::CMD_SetPools, 1, ""),
        devlink::BuildTextReport("0200AABBCC01", devlink::CMD_ReadName, 0, ""),
    };
    const auto end = Clock::now() + length;
    for (uint64_t n = 0; Clock::now() < end; ++n) {
        const devlink::Bytes& r = reports[n % 2];
        if (::sendto(fd.get(), r.data(), r.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) > 0) {
            sent.fetch_add(1);
        } else {
            std::this_thread::yield();  // the socket buffer is full: let the listener drain it
        }
    }
}

TEST(WindowFlood, AReportFloodNeverKeepsTheWindowFromAnsweringTheUser) {
    WindowRig rig("[COMMON]\n");  // default settings: listening on the station port
    QLineEdit* search = Find<QLineEdit>(*rig.window, "searchEdit");
    ASSERT_NE(search, nullptr);
    const uint16_t port = rig.window->station()->listenerPort();
    const auto& received = rig.window->station()->listenerCounters().received;
    const long rssBefore = test_support::RssKiB();

    std::atomic<uint64_t> sent{0};
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        Flood(port, std::chrono::seconds(10), sent);
        flooding.store(false);
    });

    // The user's side, as another thread sees it: a key typed into the search box, then the
    // time until the window has taken it.
    std::atomic<bool> done{false};
    std::atomic<long long> worstMs{0};
    std::atomic<int> probes{0};
    std::thread user([&] {
        std::optional<Clock::time_point> floodEnded;
        while (!floodEnded || Clock::now() < *floodEnded + std::chrono::seconds(3)) {
            if (!floodEnded && !flooding.load()) floodEnded = Clock::now();
            auto taken = std::make_shared<std::promise<void>>();
            std::future<void> seen = taken->get_future();
            const auto start = Clock::now();
            QCoreApplication::postEvent(search, new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x"));
            QMetaObject::invokeMethod(
                search, [taken] { taken->set_value(); }, Qt::QueuedConnection);
            seen.wait_for(std::chrono::seconds(60));
            const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            if (ms > worstMs.load()) worstMs.store(ms);
            probes.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        done.store(true);
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 120000));
    flood.join();
    user.join();

    EXPECT_GT(received.load(), 100000u) << "sent " << sent.load();
    EXPECT_GE(probes.load(), 20);
    EXPECT_LT(worstMs.load(), 1000);
    EXPECT_EQ(search->text().size(), probes.load());  // every key the user typed arrived
    EXPECT_GT(rig.window->operationPane().droppedLines(), 0u);
    EXPECT_TRUE(rig.OperationText().contains(QStringLiteral(" lines dropped")));
    EXPECT_LT(test_support::RssKiB() - rssBefore, 100 * 1024);
}

}  // namespace
