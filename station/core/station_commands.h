#pragma once
// The station's datagram-only commands: a shell command that is `executing` until its report
// or the window's time-out, restart and reboot of the miner program, and the blink thread.
#include <memory>
#include <string>

#include "station/core/blink_thread.h"
#include "station/core/station_env.h"

namespace station {

class StationCommands {
public:
    StationCommands(const StationEnv& env, uint16_t boardPort);

    devlink::SendResult SendShellCommand(const std::string& target, const std::string& text);
    // The time-out of a shell command: true when it still awaited its report (it no longer does).
    bool ExecuteTimedOut();
    // A shell command's report.
    void OnExecuteReport();
    devlink::SendResult SendRestart(const std::string& target);
    // A failed send is logged.
    devlink::SendResult SendReboot(const std::string& target);

    // The blink thread; `selection` is called on it, so it must be safe from any thread.
    bool StartBlink(BlinkThread::Selection selection);
    void StopBlink();
    const BlinkThread& blink() const { return blink_; }
    // The session's shutdown: the blink thread ends, nobody is told.
    void Shutdown() { blink_.Stop(); }

private:
    // Ends the shell command's wait; false when none was under way.
    bool EndExecuting();

    const StationEnv& env_;
    BlinkThread blink_;
};

}  // namespace station
