/*
 * Runs the 'test' subcommand. It picks a test kind from a fixed table and resolves the one board
 * to test unless 'all' was given. It then sends the test through the session and waits for its
 * report. A StateWaiter handed to the session is woken on each state change, so a single-board
 * test can return as soon as the test is no longer pending; 'all' sleeps the whole wait so each
 * board's report can arrive. The UART port mask is read before shutdown and printed as port
 * numbers counted from 1.
 */
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "apps/scoutrel-cli/cli_station.h"
#include "apps/scoutrel-cli/commands.h"
#include "station/core/board_tests.h"

namespace scoutrel_cli {

namespace {

using station::StationTest;

// A timeoutMs of 0 means the wait falls back to --timeout or 3000 ms, and a null timeoutText
// prints a generic time-out message instead.
struct TestKind {
    const char* name;
    StationTest test;
    int timeoutMs;            // the station's own time-out; 0 = none, --timeout or 3000
    const char* timeoutText;  // the message box of that time-out
    bool allowsAll;
};

// Only mini and rk accept 'all'; uart and led carry their own time-outs of 6000 and 5000 ms.
const TestKind kKinds[] = {
    {"uart", StationTest::Uart, 6000, "串口测试失败，重新搜索设备确认设备是否仍在线！", false},
    {"led", StationTest::Led, 5000, "LED灯测试失败，重新搜索设备确认设备是否仍在线！", false},
    {"mini", StationTest::Mini, 0, nullptr, true},
    {"rk", StationTest::Rk, 0, nullptr, true},
    {"board", StationTest::Board, 0, nullptr, false},
};

int Usage() {
    std::fprintf(stderr,
                 "usage: scoutrel-cli test uart|led|mini|rk|board [MAC|all]\n"
                 "  Without a MAC the only board that answers a search is tested; 'all' (mini, rk)\n"
                 "  tests every board and prints every report that arrives within --timeout.\n");
    return 2;
}

// Wakes the waiting subcommand whenever the session's state changes.
class StateWaiter : public station::StationObserver {
public:
    // Called by the session on each change; it notifies every waiter, and each one then checks its
    // condition again.
    void StateChanged() override {
        std::lock_guard lock(mutex_);
        ++changes_;
        cv_.notify_all();
    }
    // Returns true once done() holds and false when the timeout passes first; done() runs with the
    // mutex released, so it reads session state without holding the waiter's lock.
    template <typename Pred>
    bool Wait(std::chrono::milliseconds timeout, Pred done) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] {
            lock.unlock();
            const bool d = done();
            lock.lock();
            return d;
        });
    }
    // Always waits the whole time: the predicate never holds, so notifications and spurious
    // wake-ups do not end it early.
    void Sleep(std::chrono::milliseconds time) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, time, [] { return false; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    long changes_ = 0;
};

}  // namespace

// test KIND [MAC|all]: one board or port test; the station's lines on standard output.
// Exit 0 when every report came and passed, 1 on a failure or a time-out.
int CmdTest(const common::CliCommon& common, const Args& args) {
    // One or two arguments: the kind and an optional MAC or 'all'.
    if (args.empty() || args.size() > 2) return Usage();
    const TestKind* kind = nullptr;
    for (const auto& k : kKinds) {
        if (args[0] == k.name) kind = &k;
    }
    if (!kind) return Usage();
    // 'all' on a kind whose row does not allow it is a usage error.
    const bool all = args.size() == 2 && args[1] == "all";
    if (all && !kind->allowsAll) return Usage();

    StateWaiter waiter;
    frontend::StreamPrompter prompter(frontend::StreamPrompter::Answer::No);
    StreamStationLog log(stdout);
    // The waiter is registered with the session so that its state changes wake the waits below.
    auto session = MakeSession(common, log, prompter, &waiter);
    if (!session->Start() || !session->listening()) return 3;

    const int listenMs = common.timeoutMs > 0 ? common.timeoutMs : 2000;
    std::string target(devlink::kAllBoards);
    // Without a MAC, ResolveBoard is given an empty string; its search lines are muted, and a
    // failed resolution exits 1.
    if (!all) {
        station::BoardTarget board;
        log.SetMuted(true);
        if (!ResolveBoard(*session, args.size() == 2 ? args[1] : std::string(), listenMs, board)) return 1;
        log.SetMuted(false);
        target = board.mac;
    }
    if (kind->test == StationTest::Uart) session->tests().ClearPorts();
    if (!session->tests().Send(kind->test, target)) {
        std::fprintf(stderr, "scoutrel-cli: the test could not be sent\n");
        return 3;
    }
    // --timeout wins, then the kind's own time-out, then 3000 ms; for example, led without
    // --timeout waits 5000 ms and mini waits 3000 ms.
    const int waitMs = common.timeoutMs > 0 ? common.timeoutMs : kind->timeoutMs > 0 ? kind->timeoutMs : 3000;
    bool answered;
    if (all) {
        // Every board answers in turn; listen the whole time.
        waiter.Sleep(std::chrono::milliseconds(waitMs));
        // After the full wait, answered only says the test is no longer pending; the individual
        // reports were logged as they came.
        answered = !session->state().Pending(kind->test);
    } else {
        answered =
            waiter.Wait(std::chrono::milliseconds(waitMs), [&] { return !session->state().Pending(kind->test); });
    }
    // The mask is read before Shutdown, while the session still holds its state.
    const uint32_t ports = session->state().portMask;
    session->Shutdown();
    if (!answered) {
        std::fprintf(stderr, "%s\n", kind->timeoutText ? kind->timeoutText : "no report within the time-out");
        return 1;
    }
    if (kind->test == StationTest::Uart) {
        std::printf("ports");
        for (int i = 0; i < station::kSerialPorts; ++i) {
            // Bit i of the mask stands for port i+1, so a mask of 0b101 prints 'ports 1 3'.
            if (ports & (1u << i)) std::printf(" %d", i + 1);
        }
        std::printf("\n");
    }
    // Once the report has arrived, the log's failed flag decides between exit 0 and 1.
    return log.failed() ? 1 : 0;
}

}  // namespace scoutrel_cli
