// The package file server on loopback: requests parsed and served from their offset through
// 8 MiB windows, bad requests dropped without a byte, the end of each transfer handled.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/log_sink.h"
#include "common/prompter.h"
#include "common/unique_fd.h"
#include "firmware_harness.h"
#include "link/package_file_server.h"
#include "sim/package_receive.h"

namespace {

using namespace std::chrono_literals;
using devlink::TransferState;
using devlink::TransferSummary;

class FileServerTest : public ::testing::Test {
protected:
    void Start(std::chrono::milliseconds idleTick = 1000ms, int idleTicks = 180) {
        devlink::FileServerOptions o;
        o.bindAddress = "127.0.0.1";
        o.port = 0;
        o.idleTick = idleTick;
        o.idleTicks = idleTicks;
        o.log = &log_;
        server_ = std::make_unique<devlink::PackageFileServer>(o);
        server_->SetTransferEnded([this](const TransferSummary& s) {
            {
                std::lock_guard lock(mutex_);
                ended_.push_back(s);
            }
            changed_.notify_all();
        });
        // An ASSERT inside this void helper only returns from Start, not from the test, so a
        // failed start leaves the test running on a server that is not listening.
        ASSERT_EQ(server_->Start(), devlink::FileServerStart::Started);
        ASSERT_NE(server_->port(), 0);
    }

    // Summaries pile up over the whole test, so a caller waiting for its own transfer passes the
    // count it saw before plus one; the predicate uses >= so extra ends cannot make the wait fail.
    bool WaitEnded(std::size_t count, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return ended_.size() >= count; });
    }
    // Returns a copy taken under the lock, so callers can index it while the callback keeps
    // appending.
    std::vector<TransferSummary> Ended() {
        std::lock_guard lock(mutex_);
        return ended_;
    }

    sim::PullResult Pull(const std::string& request, uint64_t expected) {
        return sim::PullPackage("127.0.0.1", server_->port(), request, expected, -1, 5000ms);
    }

    // Sends a request on a connection of its own; returns the connection.
    common::UniqueFd Ask(const std::string& request) {
        // Connect and send are only EXPECTs, so a failure still returns the descriptor and the
        // caller's next check fails on it.
        common::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(server_->port());
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
        return fd;
    }

    // The connection is closed by the server without a byte.
    static void ExpectClosedWithoutData(int fd) {
        // The poll waits up to 5 s for the server to act. A recv of 0 means an orderly close with
        // nothing before it; a byte sent first would make it 1, and a reset would make it -1.
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 5000), 1);
        char byte;
        EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);
    }

    firmware_test::TempFolder folder_;
    common::RecordingLogSink log_;
    std::unique_ptr<devlink::PackageFileServer> server_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<TransferSummary> ended_;
};

TEST_F(FileServerTest, RequestFromOffsetZeroGetsTheWholeFile) {
    Start();
    const uint64_t size = 200000;
    const std::string path = firmware_test::MakePackage(folder_.File("p.tar.gz"), size);
    server_->SetPackagePath(path);
    // The summary below shows how the fields are read: "1a2b" becomes identifier 0x1a2b, "dev" the
    // name, and the last field the offset.
    const sim::PullResult pulled = Pull("1:1a2b:dev:96:0", size);
    ASSERT_TRUE(pulled.connected);
    EXPECT_EQ(pulled.stream.bytes, size);
    EXPECT_EQ(pulled.stream.digest, sim::DigestOfFile(path));
    ASSERT_TRUE(WaitEnded(1));
    const TransferSummary s = Ended()[0];
    EXPECT_EQ(s.state, TransferState::Done);
    EXPECT_EQ(s.request.identifier, 0x1a2bu);
    EXPECT_EQ(s.request.name, "dev");
    EXPECT_EQ(s.sent, size);
    EXPECT_EQ(s.peer, "127.0.0.1");
    EXPECT_TRUE(firmware_test::HasLine(log_, common::LogPane::Operation, devlink::kUploadedLine));
    // By the time the ended callback has fired, the transfer no longer counts as active.
    EXPECT_EQ(server_->activeTransfers(), 0u);
}

TEST_F(FileServerTest, OffsetIsHexadecimal_10000_StartsAt65536) {
    Start();
    const uint64_t size = 200000;
    const std::string path = firmware_test::MakePackage(folder_.File("p.tar.gz"), size);
    server_->SetPackagePath(path);
    // The offset is hexadecimal: 0x10000 is 65536, so 200000 - 65536 = 134464 bytes are due, with
    // the digest taken from byte 65536.
    const sim::PullResult pulled = Pull("1:1a2b:dev:96:10000", size - 65536);
    EXPECT_EQ(pulled.stream.bytes, size - 65536);
    EXPECT_EQ(pulled.stream.digest, sim::DigestOfFile(path, 65536));
    ASSERT_TRUE(WaitEnded(1));
    EXPECT_EQ(Ended()[0].request.offset, 65536u);
    EXPECT_EQ(Ended()[0].sent, size - 65536);
}

TEST_F(FileServerTest, NineMiBFileIsServedAcrossTheWindowMoveAndFromTheSecondWindow) {
    Start();
    const uint64_t size = 9ull * 1024 * 1024 + 12345;
    const std::string path = firmware_test::MakePackage(folder_.File("big.tar.gz"), size, 3);
    server_->SetPackagePath(path);
    const sim::PullResult whole = Pull("1:1:dev:96:0", size);
    EXPECT_EQ(whole.stream.bytes, size);
    EXPECT_EQ(whole.stream.digest, sim::DigestOfFile(path));
    // An offset inside the second window maps only what the file still holds there.
    const uint64_t offset = 8ull * 1024 * 1024 + 4096;
    // 0x800FFF is 8388608 + 4095, which is offset - 1. That lies inside the second window, which
    // holds 1 MiB + 12345 bytes, so 9449529 - 8392703 = 1056826 bytes are due.
    const sim::PullResult tail = Pull("1:2:dev:96:800FFF", size - offset + 1);
    EXPECT_EQ(tail.stream.bytes, size - offset + 1);
    EXPECT_EQ(tail.stream.digest, sim::DigestOfFile(path, offset - 1));
    ASSERT_TRUE(WaitEnded(2));
}

TEST_F(FileServerTest, BadRequestsAreDroppedWithoutAByte) {
    Start();
    const std::string path = firmware_test::MakePackage(folder_.File("p.tar.gz"), 5000);
    server_->SetPackagePath(path);
    // Each request is broken in one way: a first field of 2, a fourth field of 97, no offset, no
    // fields at all, and an offset of 0xFFFFFF, which is far past the 5000-byte file.
    for (const char* request :
         {"2:1a2b:dev:96:0", "1:1a2b:dev:97:0", "1:1a2b:dev:96", "garbage", "1:1a2b:dev:96:FFFFFF"}) {
        SCOPED_TRACE(request);
        common::UniqueFd fd = Ask(request);
        ExpectClosedWithoutData(fd.get());
    }
    // A dropped request never becomes a transfer, so it gives no summary and no uploaded line.
    EXPECT_TRUE(Ended().empty());
    EXPECT_FALSE(firmware_test::HasLine(log_, common::LogPane::Operation, devlink::kUploadedLine));
}

TEST_F(FileServerTest, NothingIsServedBeforeAPackageIsChosen) {
    Start();
    common::UniqueFd fd = Ask("1:1a2b:dev:96:0");
    ExpectClosedWithoutData(fd.get());
    EXPECT_TRUE(Ended().empty());
}

TEST_F(FileServerTest, DirectoryRequestSendsNothingAndEndsFailed) {
    Start();
    server_->SetPackagePath(firmware_test::MakePackage(folder_.File("p.tar.gz"), 5000));
    // Unlike "96", a fourth field of 98 with no offset is accepted as a request, but it still ends
    // Failed and sends nothing.
    common::UniqueFd fd = Ask("1:7:dev:98");
    ExpectClosedWithoutData(fd.get());
    ASSERT_TRUE(WaitEnded(1));
    EXPECT_EQ(Ended()[0].state, TransferState::Failed);
    // Nothing went up, so nothing is reported as uploaded.
    EXPECT_FALSE(firmware_test::HasLine(log_, common::LogPane::Operation, devlink::kUploadedLine));
}

TEST_F(FileServerTest, SilentClientIsReleasedAfterTheIdleTicks) {
    // Ticks of 20 ms, ten of them, let the idle release fall well inside the 5 s wait below.
    Start(20ms, 10);
    const uint64_t size = 3000;
    server_->SetPackagePath(firmware_test::MakePackage(folder_.File("p.tar.gz"), size));
    common::UniqueFd fd = Ask("1:1a2b:dev:96:0");
    const sim::ReceivedStream got = sim::ReceiveStream(fd.get(), size, -1, 5000ms);
    ASSERT_EQ(got.bytes, size);
    // The client holds the connection without a word; the server lets it go on its own.
    ASSERT_TRUE(WaitEnded(1, 5s));
    // The whole file reached the client before it fell silent, so releasing it counts as Done
    // rather than Failed.
    EXPECT_EQ(Ended()[0].state, TransferState::Done);
    ExpectClosedWithoutData(fd.get());
}

TEST_F(FileServerTest, StopEndsATransferThatIsStillWaiting) {
    Start();
    server_->SetPackagePath(firmware_test::MakePackage(folder_.File("p.tar.gz"), 3000));
    common::UniqueFd fd = Ask("1:1a2b:dev:96:0");
    ASSERT_EQ(sim::ReceiveStream(fd.get(), 3000, -1, 5000ms).bytes, 3000u);
    const auto start = std::chrono::steady_clock::now();
    // The default ticks of 1000 ms and 180 of them run far past the 3 s bound, so Stop has to end
    // the waiting transfer itself rather than wait out the idle ticks.
    server_->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_FALSE(server_->listening());
}

// A client whose receive buffer is small, so that the server cannot run far ahead of what
// the client has read.
common::UniqueFd NarrowClient(uint16_t port, const std::string& request) {
    common::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The buffer size is set before connect so it applies to the connection. Its result is not
    // checked, and Linux may round the value up.
    int small = 16384;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    return fd;
}

// Each way a transfer can fail ends it as failed, and none says the package went up.
TEST_F(FileServerTest, FailedTransfersAreNeverReportedAsUploaded) {
    // Ticks of 20 ms, 25 of them, keep the stalled case short. kSize is exactly one 8 MiB window.
    Start(20ms, 25);
    constexpr uint64_t kSize = 8ull * 1024 * 1024;
    constexpr uint64_t kMiB = 1024 * 1024;
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> client;
    } cases[] = {
        {"reset after 1 MiB",
         [&](const std::string&) {
             common::UniqueFd fd = NarrowClient(server_->port(), "1:1:dev:96:0");
             ASSERT_EQ(sim::ReceiveStream(fd.get(), kMiB, -1, 5000ms).bytes, kMiB);
             // A linger of on with zero time makes the close, when fd is destroyed at the end of
             // the lambda, send a reset instead of a FIN, so the server sees the connection break
             // after 1 MiB.
             linger reset{1, 0};
             ::setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
         }},
        {"stalled client",
         [&](const std::string&) {
             common::UniqueFd fd = NarrowClient(server_->port(), "1:2:dev:96:0");
             ASSERT_EQ(sim::ReceiveStream(fd.get(), 100000, -1, 5000ms).bytes, 100000u);
             // Reads nothing more, and holds the connection until the server has given up.
             pollfd p{fd.get(), POLLRDHUP, 0};
             ::poll(&p, 1, 5000);
         }},
        {"package cut short on disk",
         [&](const std::string& path) {
             common::UniqueFd fd = NarrowClient(server_->port(), "1:3:dev:96:0");
             ASSERT_EQ(sim::ReceiveStream(fd.get(), kMiB, -1, 5000ms).bytes, kMiB);
             // The file shrinks to 2 MiB while the server is still sending, so at most about 1 MiB
             // more can follow, far short of the 7 MiB still announced.
             ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(2 * kMiB)), 0);
             // The rest as far as the server sends it; never the whole announced size.
             EXPECT_LT(sim::ReceiveStream(fd.get(), kSize, -1, 3000ms).bytes, kSize - kMiB);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own file named after it, so the truncation in one case cannot touch
        // the package of the next.
        const std::string path = firmware_test::MakePackage(folder_.File(std::string(c.name) + ".tar.gz"), kSize);
        server_->SetPackagePath(path);
        // The summary for this case is the first to arrive after the ones counted here, which puts
        // it at index before.
        const std::size_t before = Ended().size();
        c.client(path);
        ASSERT_TRUE(WaitEnded(before + 1));
        const TransferSummary s = Ended()[before];
        EXPECT_EQ(s.state, TransferState::Failed);
        EXPECT_FALSE(devlink::TransferUploaded(s));
    }
    EXPECT_FALSE(firmware_test::HasLine(log_, common::LogPane::Operation, devlink::kUploadedLine));
}

// The uploaded rule itself, on summaries written out by hand.
TEST(TransferUploadedRule, OnlyTheWholeRestOfAFinishedTransfer) {
    // Reading the rows: only Done with sent equal to size - offset counts as uploaded (65536 +
    // 134464 = 200000). One byte short, Failed, Sending, or an offset past the end with nothing
    // sent all count as not uploaded.
    struct Case {
        TransferState state;
        uint64_t offset, size, sent;
        bool uploaded;
    } cases[] = {
        {TransferState::Done, 0, 200000, 200000, true},     {TransferState::Done, 65536, 200000, 134464, true},
        {TransferState::Done, 0, 200000, 199999, false},    {TransferState::Failed, 0, 200000, 200000, false},
        {TransferState::Sending, 0, 200000, 200000, false}, {TransferState::Done, 300000, 200000, 0, false},
    };
    for (const Case& c : cases) {
        TransferSummary s;
        s.state = c.state;
        s.request.offset = c.offset;
        s.size = c.size;
        s.sent = c.sent;
        EXPECT_EQ(devlink::TransferUploaded(s), c.uploaded) << c.offset << " " << c.sent;
    }
}

// Only a regular file is served: a FIFO would block the server on its open for ever.
TEST_F(FileServerTest, FifoIsNeverServedAndTheServerGoesOn) {
    Start();
    const std::string fifo = folder_.File("fifo.tar.gz");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    server_->SetPackagePath(fifo);
    common::UniqueFd fd = Ask("1:1a2b:dev:96:0");
    ExpectClosedWithoutData(fd.get());
    // Still serving: a regular package goes out at once.
    const uint64_t size = 5000;
    const std::string path = firmware_test::MakePackage(folder_.File("p.tar.gz"), size);
    server_->SetPackagePath(path);
    // An identifier written as "0x1A2B", with the prefix and in upper case, is read as the same
    // 0x1a2b as "1a2b".
    EXPECT_EQ(Pull("1:0x1A2B:dev:96:0", size).stream.bytes, size);
    ASSERT_TRUE(WaitEnded(1));
    EXPECT_EQ(Ended()[0].request.identifier, 0x1a2bu);
}

TEST_F(FileServerTest, SilentConnectionIsClosedAfterTheRequestDeadline) {
    devlink::FileServerOptions o;
    o.bindAddress = "127.0.0.1";
    o.port = 0;
    // Only the request deadline is shortened here, and no ended callback is set, so the close is
    // the only thing observed.
    o.requestDeadline = 300ms;
    devlink::PackageFileServer server(o);
    ASSERT_EQ(server.Start(), devlink::FileServerStart::Started);
    common::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(server.port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const auto start = std::chrono::steady_clock::now();
    ExpectClosedWithoutData(fd.get());
    const auto waited = std::chrono::steady_clock::now() - start;
    // The clock starts after connect returns, so the 250 ms floor leaves a margin under the 300 ms
    // deadline.
    EXPECT_GE(waited, 250ms);
    EXPECT_LT(waited, 3s);
}

TEST_F(FileServerTest, PortTakenIsToldInTheProgramsLanguageAndLeavesTheServerOff) {
    Start();
    struct Told : common::Prompter {
        std::vector<std::string> texts;
        void Inform(const std::string& text) override { texts.push_back(text); }
        bool AskYesNo(const std::string&) override { return false; }
        bool AskOkCancel(const std::string&) override { return false; }
    } told;
    for (const common::Lang lang : {common::Lang::En, common::Lang::Cn}) {
        devlink::FileServerOptions o;
        o.bindAddress = "127.0.0.1";
        // Each second server tries the port the running server already holds, so its bind must
        // fail.
        o.port = server_->port();
        o.messageLang = lang;
        o.prompter = &told;
        devlink::PackageFileServer second(o);
        EXPECT_EQ(second.Start(), devlink::FileServerStart::BindFailed);
        EXPECT_FALSE(second.listening());
    }
    EXPECT_EQ(told.texts,
              (std::vector<std::string>{"Bind TCP socket failed,please check it！", "Bind TCP套接字失败，请检查！"}));
    EXPECT_TRUE(server_->listening());
}

}  // namespace
