// The push of a firmware package to minersim boards: the announcement on the command service,
// the stream on the transfer port (64 KiB chunks, 8 MiB windows), the result wait.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "common/log_sink.h"
#include "firmware_harness.h"
#include "link/package_transfer.h"
#include "sim/farm.h"
#include "sim/package_receive.h"

namespace {

using namespace std::chrono_literals;
using common::LogPane;
using devlink::PushOutcome;
using firmware_test::HasLine;

enum BoardIndex { kNormal, kRefuses, kNoFirstReply, kFailsUpgrade, kSvcClosed, kTransferShort, kSlowReader };

class FirmwarePushTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // One farm serves the whole suite. SetUp clears each board's received records, so each
        // test sees only its own traffic.
        farm_ = new sim::Farm(sim::FarmOptions::Hermetic());
        // Each board starts from the QV-J3 profile. The tweak lambda, taken as auto, edits the
        // profile or the faults before the board is added.
        auto add = [](const char* ip, auto tweak) {
            sim::BoardProfile p = sim::ModelProfile("QV-J3", ip);
            sim::Faults f;
            tweak(p, f);
            farm_->AddBoard(ip, p, f);
        };
        add("127.43.0.1", [](sim::BoardProfile&, sim::Faults&) {});
        add("127.43.0.2", [](sim::BoardProfile&, sim::Faults& f) { f.refuseUpgrade = true; });
        add("127.43.0.3", [](sim::BoardProfile&, sim::Faults& f) { f.upgradeNoFirstReply = true; });
        add("127.43.0.4", [](sim::BoardProfile& p, sim::Faults&) { p.upgradeStatus = "500 flash failed"; });
        add("127.43.0.5", [](sim::BoardProfile&, sim::Faults& f) { f.svc.closed = true; });
        add("127.43.0.6", [](sim::BoardProfile& p, sim::Faults&) { p.upgradeStatus = "200"; });
        add("127.43.0.7", [](sim::BoardProfile&, sim::Faults& f) {
            // The board reads 6144 bytes and then pauses 250 ms. The sender's socket buffer fills
            // and each blocking send has to wait for room, which the signal test needs.
            f.transferTrickleBytes = 6144;
            f.transferTricklePauseMs = 250;
        });
        std::string error;
        ASSERT_TRUE(farm_->Start(error)) << error;
    }
    static void TearDownTestSuite() {
        delete farm_;
        farm_ = nullptr;
    }
    void SetUp() override {
        for (std::size_t i = 0; i < farm_->size(); ++i) farm_->board(i).ClearReceived();
    }

    PushOutcome Push(BoardIndex board, const std::string& path, common::Lang lang = common::Lang::Cn,
                     int resultTimeoutMs = 10000) {
        devlink::PackageFile file;
        // EXPECT rather than ASSERT, so the push is still attempted after an open failure.
        EXPECT_EQ(file.Open(path), devlink::PackageFile::OpenResult::Opened);
        devlink::PushParams p;
        p.ip = farm_->board(board).ip();
        // The running number 3 appears as "(3)" in the first operation line,
        // "...127.43.0.1(3)...".
        p.runningNumber = 3;
        p.package = &file;
        p.connectTimeout = std::chrono::milliseconds(1000);
        p.resultTimeout = std::chrono::milliseconds(resultTimeoutMs);
        p.svcPort = farm_->ports().svc;
        p.transferPort = farm_->ports().transfer;
        p.log = &log_;
        p.lang = lang;
        // The result wait is capped by resultTimeout, 10000 ms unless the test passes less.
        return devlink::PushPackage(p);
    }
    std::string Ip(BoardIndex board) { return farm_->board(board).ip(); }

    static sim::Farm* farm_;
    firmware_test::TempFolder folder_;
    common::RecordingLogSink log_;
};

sim::Farm* FirmwarePushTest::farm_ = nullptr;

TEST_F(FirmwarePushTest, PackageOf128KiBGoesInThreeStepsWithProgress100_50_0) {
    const std::string path = firmware_test::MakePackage(folder_.File("p.tar.gz"), 131072);
    ASSERT_EQ(Push(kNormal, path), PushOutcome::Upgraded);
    // One progress line per 64 KiB chunk plus one. Here 131072 / 65536 = 2 chunks, giving three
    // lines that step down 100, 50, 0 as the remaining share shrinks.
    EXPECT_EQ(firmware_test::ProgressLines(log_), (std::vector<std::string>{"100%\r\n", "50%\r\n", "0%\r\n"}));
    const auto arrived = farm_->board(kNormal).received().pushes;
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].expected, 131072u);
    EXPECT_EQ(arrived[0].bytes, 131072u);
    EXPECT_EQ(arrived[0].digest, sim::DigestOfFile(path));
    EXPECT_EQ(firmware_test::PaneLines(log_, LogPane::Operation),
              (std::vector<std::string>{"将会对设备127.43.0.1(3)进行升级\r\n", "文件传输完成\r\n",
                                        "设备127.43.0.1升级成功\r\n"}));
    // The success line goes to both panes: the Operation pane, checked in order above, and the
    // Debug pane.
    EXPECT_TRUE(HasLine(log_, LogPane::Debug, "设备127.43.0.1升级成功\r\n"));

    // The announcement: size in two little-endian words, then the program version 1.0.1.21.
    devlink::req_pkt seen;
    // The first packet on the command service is the announcement. Its code, flag 1 and 16 data
    // bytes are checked before the bytes themselves.
    ASSERT_TRUE(devlink::req_pkt::unserialize(farm_->board(kNormal).received().svcPackets.at(0), seen));
    EXPECT_EQ(seen.code, devlink::SVC_UPGRADE);
    EXPECT_EQ(seen.flag, 1u);
    EXPECT_EQ(seen.dataLength, 16u);
    const std::string data(reinterpret_cast<const char*>(seen.data.data()), 16);
    EXPECT_EQ(data, std::string("\0\0\0\0\0\0\2\0\x15\0\1\0\0\0\1\0", 16));
}

// 9 MiB is larger than one 8 MiB window, so the stream has to move to a second window. Seed 7
// gives different bytes from the other tests.
TEST_F(FirmwarePushTest, PackageOf9MiBArrivesWholeAcrossTheWindowMove) {
    const uint64_t size = 9ull * 1024 * 1024;
    const std::string path = firmware_test::MakePackage(folder_.File("big.tar.gz"), size, 7);
    ASSERT_EQ(Push(kNormal, path, common::Lang::En), PushOutcome::Upgraded);
    const auto progress = firmware_test::ProgressLines(log_);
    // 9 × 1024 × 1024 / 65536 = 144 chunks, plus one line, gives 145 progress lines.
    ASSERT_EQ(progress.size(), size / 65536 + 1);
    EXPECT_EQ(progress.front(), "100%\r\n");
    EXPECT_EQ(progress.back(), "0%\r\n");
    const auto arrived = farm_->board(kNormal).received().pushes;
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].bytes, size);
    // Bytes from the second window sent out of the first would change the digest.
    EXPECT_EQ(arrived[0].digest, sim::DigestOfFile(path));
    EXPECT_TRUE(HasLine(log_, LogPane::Operation, "File transfer OK\r\n"));
    EXPECT_TRUE(HasLine(log_, LogPane::Operation, "Device 127.43.0.1 update OK\r\n"));
}

// The refusal ends the push before the transfer port is opened. The same line goes to both panes,
// and no progress line appears.
TEST_F(FirmwarePushTest, DeviceAnswering221GetsNoConnectionOnItsTransferPort) {
    const std::string path = firmware_test::MakePackage(folder_.File("p.tar.gz"), 70000);
    ASSERT_EQ(Push(kRefuses, path, common::Lang::En), PushOutcome::VersionRefused);
    EXPECT_EQ(farm_->board(kRefuses).received().transferConnections, 0);
    const std::string line =
        "The Rigvane version is inconsistent with the service version of the device 127.43.0.2 . failed\r\n";
    EXPECT_TRUE(HasLine(log_, LogPane::Debug, line));
    EXPECT_TRUE(HasLine(log_, LogPane::Operation, line));
    EXPECT_TRUE(firmware_test::ProgressLines(log_).empty());
}

TEST_F(FirmwarePushTest, DeviceSilentAfterTheAnnouncementStillGetsTheFile) {
    const std::string path = firmware_test::MakePackage(folder_.File("p.tar.gz"), 100000);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Push(kNoFirstReply, path), PushOutcome::Upgraded);
    // At least a second passes, so the missing first reply is waited out before the file is
    // streamed anyway.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1000ms);
    const auto arrived = farm_->board(kNoFirstReply).received().pushes;
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].digest, sim::DigestOfFile(path));
}

// The status "500 flash failed" maps to UpgradeFailed. 65536 bytes is one chunk, so the progress
// has two lines.
TEST_F(FirmwarePushTest, OtherResultStatusIsAFailureInBothPanes) {
    const std::string path = firmware_test::MakePackage(folder_.File("p.tar.gz"), 65536);
    ASSERT_EQ(Push(kFailsUpgrade, path), PushOutcome::UpgradeFailed);
    // A size that is a multiple of 64 KiB ends with an empty step.
    EXPECT_EQ(firmware_test::ProgressLines(log_), (std::vector<std::string>{"100%\r\n", "0%\r\n"}));
    bool highlight = false;
    EXPECT_TRUE(HasLine(log_, LogPane::Operation, "设备127.43.0.4升级失败\r\n", &highlight));
    EXPECT_TRUE(highlight);
    EXPECT_TRUE(HasLine(log_, LogPane::Debug, "设备127.43.0.4升级失败\r\n"));
}

TEST_F(FirmwarePushTest, UnreachableCommandServiceFailsBeforeAnyTransfer) {
    const std::string path = firmware_test::MakePackage(folder_.File("p.tar.gz"), 1000);
    // With the command service closed, NotConnected comes back and the transfer port is never
    // touched.
    ASSERT_EQ(Push(kSvcClosed, path), PushOutcome::NotConnected);
    EXPECT_TRUE(HasLine(log_, LogPane::Debug, "连接设备127.43.0.5失败，请检查\r\n"));
    EXPECT_EQ(farm_->board(kSvcClosed).received().transferConnections, 0);
}

TEST_F(FirmwarePushTest, NoResultWithinTheWaitIsReportedAsCheckAdvice) {
    // The board's first reply goes out late, so the result wait sees nothing in time.
    sim::Faults slow;
    slow.svc.delayMs = 3000;
    ASSERT_TRUE(farm_->SetFaults(farm_->board(kTransferShort), slow));
    const std::string path = firmware_test::MakePackage(folder_.File("p.tar.gz"), 1000);
    const PushOutcome outcome = Push(kTransferShort, path, common::Lang::En, 200);
    // The faults are reset before the outcome is asserted. An ASSERT failure returns from the
    // test, and it must not leave the shared board slow for later tests.
    ASSERT_TRUE(farm_->SetFaults(farm_->board(kTransferShort), sim::Faults{}));
    // A 3000 ms delay on the first reply against a 200 ms result wait gives NoResult. The line is
    // highlighted in the Operation pane.
    ASSERT_EQ(outcome, PushOutcome::NoResult);
    bool highlight = false;
    EXPECT_TRUE(HasLine(log_, LogPane::Operation, "Device 127.43.0.6 update failed please check\r\n", &highlight));
    EXPECT_TRUE(highlight);
}

// A blocking send ends part-way when a signal comes while it waits for room (here, again
// and again, while the board reads slowly); the rest of each chunk must still go out, in
// order. The package's bytes are those of MakePackage(200000, seed 1), whose FNV-1a digest
// was worked out apart from this program.
TEST_F(FirmwarePushTest, SendsCutShortBySignalsStillDeliverEveryByteInOrder) {
    // The handler does nothing, but SIGUSR1's default action would end the process. Because the
    // struct is zeroed, SA_RESTART is not set, so a blocked send returns early instead of being
    // restarted.
    struct sigaction quiet {};
    quiet.sa_handler = [](int) {};
    struct sigaction saved {};
    ASSERT_EQ(::sigaction(SIGUSR1, &quiet, &saved), 0);
    const std::string path = firmware_test::MakePackage(folder_.File("slow.tar.gz"), 200000);
    std::atomic<bool> done{false};
    PushOutcome outcome = PushOutcome::NoResult;
    // `outcome` is written on the pusher thread and read only after join, which orders the two.
    std::thread pusher([&] {
        outcome = Push(kSlowReader, path, common::Lang::En, 20000);
        done.store(true);
    });
    // pthread_kill sends the signal to the pusher thread alone, every 30 ms until the push
    // returns. Combined with the slow-reading board, sends are cut short many times.
    while (!done.load()) {
        ::pthread_kill(pusher.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(30ms);
    }
    pusher.join();
    ::sigaction(SIGUSR1, &saved, nullptr);
    ASSERT_EQ(outcome, PushOutcome::Upgraded);
    const auto arrived = farm_->board(kSlowReader).received().pushes;
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].bytes, 200000u);
    EXPECT_EQ(arrived[0].digest, 0xd40c951c1b977f5dull);
}

}  // namespace
