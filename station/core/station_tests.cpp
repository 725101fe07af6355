#include "station/core/station_tests.h"

#include "station/core/board_tests.h"

namespace station {

using common::LineFormat;

devlink::SendResult StationTests::Send(StationTest test, const std::string& target) {
    static constexpr uint16_t kCodes[kStationTests] = {devlink::CMD_UARTTest, devlink::CMD_LedTest,
                                                       devlink::CMD_MiniTest, devlink::CMD_RkTest,
                                                       devlink::CMD_BoardTest};
    const bool timed = test == StationTest::Uart || test == StationTest::Led;
    const uint16_t code = kCodes[static_cast<std::size_t>(test)];
    // Pending (and the animation running) before the datagram leaves: on loopback the report
    // can come back before the send call has returned.
    env_.gate.Expect(code, target);
    env_.status.Update([&](StationState& s) {
        s.pendingOf(test) = true;
        if (timed) s.busy = true;
    });
    devlink::SendResult sent = env_.link.sender().SendCommand(target, code);
    if (!sent) env_.gate.Cancel(code);
    if (!sent && test != StationTest::Led) {
        env_.status.Update([&](StationState& s) {
            s.pendingOf(test) = false;
            if (timed) s.busy = false;
        });
    }
    env_.status.Notify();
    return sent;
}

bool StationTests::TakePending(StationTest test) {
    return env_.status.Update([test](StationState& s) {
        const bool was = s.pendingOf(test);
        s.pendingOf(test) = false;
        return was;
    });
}

bool StationTests::TimedOut(StationTest test) {
    // A serial report after the time-out still shows the ports of the board that was asked;
    // an LED report then has nothing left to answer.
    if (test == StationTest::Led) env_.gate.Cancel(devlink::CMD_LedTest);
    if (!TakePending(test)) return false;
    env_.status.Change([](StationState& s) { s.busy = false; });
    return true;
}

void StationTests::ClearPorts() {
    env_.status.Change([](StationState& s) { s.portMask = 0; });
}

void StationTests::OnUart(uint32_t mask) {
    const bool ended = env_.status.Update([mask](StationState& s) {
        s.portMask = mask & 0x1Fu;
        const bool was = s.pendingOf(StationTest::Uart);
        s.pendingOf(StationTest::Uart) = false;
        if (was) s.busy = false;
        return was;
    });
    if (ended) Emit(env_.log, {UartTestEndLine(mask)});
    env_.status.Notify();
}

void StationTests::OnLed() {
    if (!TakePending(StationTest::Led)) return;
    env_.log.Append("LED灯测试结束\r\n", LineFormat::Default, false);
    env_.status.Change([](StationState& s) { s.busy = false; });
}

void StationTests::OnFlag(StationTest test, const devlink::MiniTestResult& result) {
    Emit(env_.log, FlagTestLines(test == StationTest::Rk ? FlagTest::Rk : FlagTest::Mini, result));
    env_.status.Change([test](StationState& s) { s.pendingOf(test) = false; });
}

void StationTests::OnBoard(const devlink::BoardTestResult& result) {
    // The expected counts are read when the report comes: the line's staff edit them as new
    // boards arrive.
    Emit(env_.log, BoardTestLines(result, ExpectedChipCounts(ini_, result.chipType)));
    env_.status.Change([](StationState& s) { s.pendingOf(StationTest::Board) = false; });
}

}  // namespace station
