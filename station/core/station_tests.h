#pragma once
// The board and port tests and their pending state: a sent test is pending until its report
// (or, for the serial and LED tests, the window's time-out), and only a report that answers it
// ends it. The report lines are the board_tests wording.
#include <cstdint>
#include <string>

#include "common/ini_profile.h"
#include "link/dev_package.h"
#include "station/core/station_env.h"

namespace station {

class StationTests {
public:
    // `ini` holds the expected chip counts, read when a board test's report comes.
    StationTests(const StationEnv& env, common::IniProfile& ini) : env_(env), ini_(ini) {}

    // Sends a test to a board's MAC (or every board's for Mini and RK). The LED test is
    // pending even when its send failed: only its time-out ends it then.
    devlink::SendResult Send(StationTest test, const std::string& target);
    // The serial or LED time-out: true when the test was still pending (it no longer is).
    bool TimedOut(StationTest test);
    // Factory mode: every port indicator not good before a serial test.
    void ClearPorts();

    // The dispatcher's reports, once the gate has taken them.
    void OnUart(uint32_t mask);
    void OnLed();
    void OnFlag(StationTest test, const devlink::MiniTestResult& result);
    void OnBoard(const devlink::BoardTestResult& result);

private:
    bool TakePending(StationTest test);

    const StationEnv& env_;
    common::IniProfile& ini_;
};

}  // namespace station
