/*
 * Drives one batch operation over device-table rows on a worker thread held by RunControl. Start
 * cleans up the selected rows and hands a copy to Work. Work walks those rows, or every row, and
 * skips rows with no address. For each device it tells the observer, then calls RunOne, which
 * dispatches to the mode's step function; Count tallies the result. Inputs and inspection hooks
 * are shared with the dialog's thread under inputsMutex_, and the inputs are reread for each
 * device. Blink repeats its pass until stopped, while Inspect only announces devices and leaves
 * the work to its hooks.
 */
#include "farm/ops/operation_runner.h"

#include <algorithm>

namespace farm_ops {

OperationRunner::OperationRunner(OperationKind kind, OperationEnv env, OperationObserver* observer)
    : kind_(kind), env_(std::move(env)), observer_(observer) {
    // Steps that take long (the log fetch) also stop when the run is stopped.
    env_.run = &control_.RunFlag();
    // Every state change reaches the observer as OnStateChanged.
    control_.SetStateCallback([this] { Observe([](OperationObserver& o) { o.OnStateChanged(); }); });
}

// Stops and joins before the members are destroyed, so the worker never runs on a dead runner.
OperationRunner::~OperationRunner() {
    control_.Stop();
    control_.Join();
}

void OperationRunner::Observe(const std::function<void(OperationObserver&)>& fn) const {
    if (observer_) fn(*observer_);
}

// Only the system command comes from the settings. The other fields keep their defaults, including
// the default miner command.
OperationInputs OperationRunner::InitialInputs(const farm::ConfigStore& config) {
    OperationInputs inputs;
    inputs.systemCommand = config.ReadExecSysCmd();
    return inputs;
}

void OperationRunner::SetInputs(const OperationInputs& inputs) {
    std::lock_guard lock(inputsMutex_);
    inputs_ = inputs;
}

OperationInputs OperationRunner::Inputs() const {
    std::lock_guard lock(inputsMutex_);
    return inputs_;
}

void OperationRunner::SetInspectionHooks(InspectionHooks hooks) {
    std::lock_guard lock(inputsMutex_);
    hooks_ = std::move(hooks);
}

// For Inspect, the hook is copied out under the lock so it runs unlocked. Without a hook, Inspect
// counts like the other modes: 3 selected rows give 3, and no selection gives the table's row
// count.
int OperationRunner::TargetCount(const std::vector<int>& selected) const {
    if (kind_ == OperationKind::Inspect) {
        std::function<int()> count;
        {
            std::lock_guard lock(inputsMutex_);
            count = hooks_.deviceCount;
        }
        if (count) return count();
    }
    return selected.empty() ? env_.table.RowCount() : static_cast<int>(selected.size());
}

std::string OperationRunner::ConfirmationText(const std::vector<int>& selected) const {
    return farm_ops::ConfirmationText(kind_, TargetCount(selected), env_.lang());
}

// Start doubles as Stop while running, and when idle it is enabled only if there are targets. In
// the Stopping state both buttons are disabled. For example, idle with 0 targets shows START
// greyed out and QUIT enabled.
DialogButtons OperationRunner::Buttons(int targetCount) const {
    DialogButtons b;
    const RunState state = State();
    b.startText = env_.Pick(state == RunState::Running ? kStopText : kStartText);
    b.startEnabled = state == RunState::Running || (state == RunState::Idle && targetCount > 0);
    b.quitText = env_.Pick(kQuitText);
    b.quitEnabled = state == RunState::Idle;
    return b;
}

RunControl::StartResult OperationRunner::Toggle(const std::vector<int>& selected) {
    return control_.Toggle([&] { return Start(selected); });
}

// The rows are sorted, made unique and stripped of negatives before the worker gets its own copy.
// For example, {5,2,5,-1} becomes {2,5}.
RunControl::StartResult OperationRunner::Start(const std::vector<int>& selected) {
    std::vector<int> rows = selected;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(), [](int r) { return r < 0; }), rows.end());
    const auto result = control_.Start([this, rows = std::move(rows)]() mutable { Work(std::move(rows)); });
    if (result == RunControl::StartResult::ThreadFailed) {
        Observe([](OperationObserver& o) { o.OnThreadFailed(); });
    }
    return result;
}

void OperationRunner::Stop() { control_.Stop(); }

// When idle this allows quitting at once. Otherwise the operator is told to stop first and the
// dialog stays open.
bool OperationRunner::RequestQuit() {
    if (State() == RunState::Idle) return true;
    env_.prompter.Inform(env_.Pick(kQuitWhileRunning));
    return false;
}

OperationTally OperationRunner::Tally() const { return {done_.load(), failed_.load(), refused_.load()}; }

// With AGING set, the interval is spread over the targets: 3000 ms over 4 targets gives 3000/4+1 =
// 751 ms. A target count below 1 divides by 1, and a negative interval counts as 0.
std::chrono::milliseconds OperationRunner::BlinkPause(int aging, int blinkIntervalMs, int targets) {
    const int interval = std::max(blinkIntervalMs, 0);
    // In 64 bits: an interval near INT_MAX plus the 1 would overflow an int.
    if (aging != 0) return std::chrono::milliseconds(static_cast<long long>(interval) / std::max(targets, 1) + 1);
    return std::chrono::milliseconds(interval);
}

void OperationRunner::Count(StepResult result) {
    switch (result) {
        case StepResult::Done:
            ++done_;
            break;
        case StepResult::Failed:
            ++failed_;
            break;
        case StepResult::Refused:
            ++refused_;
            break;
    }
}

// The counters are reset for each run, so Tally reports only the latest run. The hooks are copied
// once, so SetInspectionHooks cannot change a pass already running. Clearing storedSystemCommand_
// makes the first device of each run write EXECSYSCMD again.
void OperationRunner::Work(std::vector<int> selected) {
    done_ = failed_ = refused_ = 0;
    InspectionHooks hooks;
    {
        std::lock_guard lock(inputsMutex_);
        hooks = hooks_;
        storedSystemCommand_.reset();
    }
    const bool inspect = kind_ == OperationKind::Inspect;
    if (inspect && hooks.sweep) hooks.sweep();

    bool stopped = false;
    for (;;) {
        // Both counts are reread on every pass, so a Blink run over every row follows rows added
        // or removed between passes.
        const int rowCount = env_.table.RowCount();
        const int targets = selected.empty() ? rowCount : static_cast<int>(selected.size());
        int handled = 0;
        for (int i = 0; i < targets; ++i) {
            if (!control_.ShouldRun()) {
                stopped = true;
                break;
            }
            const int row = selected.empty() ? i : selected[static_cast<std::size_t>(i)];
            const std::string ip = env_.table.Cell(row, farm::kColIp);
            if (ip.empty()) continue;
            ++handled;
            Observe([](OperationObserver& o) { o.OnProgress(std::string()); });
            Observe([&](OperationObserver& o) { o.OnDeviceStart(row, ip); });
            if (inspect) continue;
            Count(RunOne(row, ip));
            if (kind_ == OperationKind::Blink) {
                // AGING and BLINKINTVL are read after each device, so a change to either takes
                // effect in the middle of a pass.
                const auto pause = BlinkPause(env_.config.Get(farm::IntSetting::Aging),
                                              env_.config.Get(farm::IntSetting::BlinkIntvl), targets);
                Observe([&](OperationObserver& o) { o.OnBlinkPause(pause); });
                control_.Pause(pause);
            }
        }
        Observe([&](OperationObserver& o) { o.OnPassEnd(handled); });
        // Blinking cycles until Stop; a pass that found no address to blink would only spin.
        if (kind_ != OperationKind::Blink || stopped || handled == 0 || !control_.ShouldRun()) break;
    }
    if (inspect && hooks.afterPass) hooks.afterPass(stopped);
}

// Inputs are copied per device, so an edit in the dialog applies from the next device on.
StepResult OperationRunner::RunOne(int row, const std::string& listedIp) {
    const OperationInputs in = Inputs();
    // The operations that read the row themselves take its address again at this moment.
    auto rowIp = [&] {
        std::string ip = env_.table.Cell(row, farm::kColIp);
        return ip.empty() ? listedIp : ip;
    };
    switch (kind_) {
        case OperationKind::RestartMiner:
            return RestartStep(env_, rowIp(), farm::RestartKind::Restart);
        case OperationKind::Reboot:
            return RestartStep(env_, rowIp(), farm::RestartKind::Reboot);
        case OperationKind::Blink:
            return BlinkStep(env_, rowIp());
        case OperationKind::SetVoltage:
            return SetVoltageStep(env_, rowIp(), in.voltage);
        case OperationKind::FirstPool:
            return FirstPoolStep(env_, listedIp);
        case OperationKind::SafeTemperature:
            return SafeTemperatureStep(env_, listedIp, in.lowTemperature, in.highTemperature);
        // The comparison is made under the lock and the write happens outside it. The setting is
        // written only when the command differs from the last one written in this run, so 100
        // devices sharing one command cause a single write.
        case OperationKind::SystemCommand: {
            bool write = false;
            {
                std::lock_guard lock(inputsMutex_);
                if (storedSystemCommand_ != in.systemCommand) {
                    storedSystemCommand_ = in.systemCommand;
                    write = true;
                }
            }
            // Stored as used, empty too, so that the next opening shows the last command.
            if (write) env_.config.WriteExecSysCmd(in.systemCommand);
            return ExecStep(env_, listedIp, in.systemCommand, true);
        }
        case OperationKind::MinerCommand:
            return MinerCommandStep(env_, listedIp, in.minerCommand, in.minerArgument);
        case OperationKind::FactoryReset:
            return FactoryResetStep(env_, listedIp);
        case OperationKind::GetLog:
            return GetLogStep(env_, listedIp);
        case OperationKind::DeleteName:
            return ExecStep(env_, listedIp, kDeleteNameCommand, true);
        case OperationKind::SetDhcp:
            return ExecStep(env_, listedIp, kDhcpCommand, false);
        // Work never calls RunOne for Inspect; this case only completes the switch.
        case OperationKind::Inspect:
            break;
    }
    return StepResult::Done;
}

}  // namespace farm_ops
