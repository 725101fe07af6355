#include "station/core/station_commands.h"

namespace station {

// Carries out the datagram-only commands over the shared StationEnv: the sender sends, the status
// holds the executing, busy and blinking flags the window shows, and the log takes failures. A
// shell command sets executing and busy before it is sent. A failed send, its report or the
// time-out clears them, whichever comes first, and EndExecuting makes the later ones do nothing.
// The blink thread is built from the list, the board port, the log and the prompter.
StationCommands::StationCommands(const StationEnv& env, uint16_t boardPort)
    : env_(env), blink_(env.list, boardPort, env.log, &env.prompter) {}

devlink::SendResult StationCommands::SendShellCommand(const std::string& target, const std::string& text) {
    // The flags are raised before the send, so a report that arrives at once finds executing set
    // and can clear it.
    env_.status.Update([](StationState& s) {
        s.executing = true;
        s.busy = true;
    });
    devlink::SendResult sent = env_.link.sender().SendExecute(target, text);
    if (!sent) {
        env_.status.Update([](StationState& s) {
            s.executing = false;
            s.busy = false;
        });
    }
    // Notify runs whether or not the send worked, so the window shows either the new wait or the
    // restored flags.
    env_.status.Notify();
    return sent;
}

bool StationCommands::EndExecuting() {
    // The check and the clearing happen inside one Update, so of the report and the time-out only
    // the first ends the wait and returns true.
    const bool ended = env_.status.Update([](StationState& s) {
        if (!s.executing) return false;
        s.executing = false;
        s.busy = false;
        return true;
    });
    if (ended) env_.status.Notify();
    return ended;
}

void StationCommands::OnExecuteReport() { EndExecuting(); }

bool StationCommands::ExecuteTimedOut() { return EndExecuting(); }

devlink::SendResult StationCommands::SendRestart(const std::string& target) {
    return env_.link.sender().SendCommand(target, devlink::CMD_RestartMiner);
}

devlink::SendResult StationCommands::SendReboot(const std::string& target) {
    devlink::SendResult sent = env_.link.sender().SendCommand(target, devlink::CMD_Reboot);
    if (!sent) env_.log.Append("发送重启命令失败，请重试！\r\n", common::LineFormat::Default, false);
    return sent;
}

bool StationCommands::StartBlink(BlinkThread::Selection selection) {
    // Nothing starts once the session is stopping, and blinking is set only when the thread
    // actually started.
    if (env_.stopping.load() || !blink_.Start(std::move(selection))) return false;
    env_.status.Change([](StationState& s) { s.blinking = true; });
    return true;
}

void StationCommands::StopBlink() {
    blink_.Stop();
    env_.status.Change([](StationState& s) { s.blinking = false; });
}

}  // namespace station
