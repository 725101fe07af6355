#pragma once
// The batch operation dialog without its widgets: one runner per opened dialog, in one mode.
// The dialog shows ConfirmationText and Buttons, passes its input fields with SetInputs
// (again whenever the operator edits them: a run reads them for each device), calls
// Toggle for Start/Stop and RequestQuit for Quit or the window's close, and repaints on
// OperationObserver::OnStateChanged. Log lines reach the panes through the LogSink and
// message boxes through the Prompter of the OperationEnv.
//
//   farm_ops::OperationRunner runner(farm_ops::OperationKind::Blink, env, &observer);
//   label1044->setText(runner.ConfirmationText(selected));
//   runner.Toggle(selected);   // Start
//   runner.Toggle(selected);   // Stop: the device in hand is finished first
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "farm/ops/operation_env.h"
#include "farm/ops/operation_kind.h"
#include "farm/ops/operation_steps.h"
#include "farm/ops/run_control.h"

namespace farm_ops {

// The input fields; the modes that do not show a field never read it.
struct OperationInputs {
    std::string voltage;  // units of 100 mV, sent as typed
    std::string lowTemperature;
    std::string highTemperature;
    std::string systemCommand;
    std::string minerCommand = kDefaultMinerCommand;
    std::string minerArgument;
};

// Called on the worker thread (and, for OnStateChanged, on the thread that pressed a
// button). A window hands each call to its own thread; none may call back into the runner
// except the read-only State, Buttons and Stop.
class OperationObserver {
public:
    virtual ~OperationObserver() = default;
    // The run state changed; read the runner's State() / Buttons().
    virtual void OnStateChanged() {}
    // The progress line: cleared before each device.
    virtual void OnProgress(const std::string& /*text*/) {}
    // The worker could not start: the progress line says so ("Failed to create thread！").
    virtual void OnThreadFailed() { OnProgress(kThreadFailedText); }
    // A device is about to be handled.
    virtual void OnDeviceStart(int /*row*/, const std::string& /*ip*/) {}
    // The pause after each blinked device, before it is taken.
    virtual void OnBlinkPause(std::chrono::milliseconds /*pause*/) {}
    // One pass over the targets has ended (blinking starts the next one unless stopped).
    virtual void OnPassEnd(int /*devicesHandled*/) {}
};

// What the inspection hangs on the runner in its mode.
struct InspectionHooks {
    std::function<int()> deviceCount;             // entries of the position table
    std::function<void()> sweep;                  // before the pass
    std::function<void(bool stopped)> afterPass;  // mail and the next countdown
};

// How one run went, for callers that report a result (the command line).
struct OperationTally {
    int done = 0;
    int failed = 0;
    int refused = 0;
};

struct DialogButtons {
    std::string startText;
    bool startEnabled = false;
    std::string quitText;
    bool quitEnabled = false;
};

class OperationRunner {
public:
    OperationRunner(OperationKind kind, OperationEnv env, OperationObserver* observer = nullptr);
    ~OperationRunner();
    OperationRunner(const OperationRunner&) = delete;
    OperationRunner& operator=(const OperationRunner&) = delete;

    OperationKind kind() const { return kind_; }

    // The dialog's fields when it opens: EXECSYSCMD (at most 259 bytes) and "pgaGlobalPllset".
    static OperationInputs InitialInputs(const farm::ConfigStore& config);
    void SetInputs(const OperationInputs& inputs);
    OperationInputs Inputs() const;
    void SetInspectionHooks(InspectionHooks hooks);

    // N: the selected rows, or every row when none is selected (Inspect: its own count).
    int TargetCount(const std::vector<int>& selected) const;
    std::string ConfirmationText(const std::vector<int>& selected) const;
    DialogButtons Buttons(int targetCount) const;

    // Start/Stop. Idle: starts a run over `selected` (row indexes; empty = every row).
    // Running: stops. Stopping: nothing.
    RunControl::StartResult Toggle(const std::vector<int>& selected);
    RunControl::StartResult Start(const std::vector<int>& selected);
    void Stop();
    RunState State() const { return control_.State(); }
    // Quit and the window's close: false, after the message box, while a worker runs.
    bool RequestQuit();
    // Waits for the worker to end.
    void Wait() { control_.Join(); }

    OperationTally Tally() const;

    // The pause after each blinked device: BLINKINTVL / N + 1 ms with AGING set, else
    // BLINKINTVL ms.
    static std::chrono::milliseconds BlinkPause(int aging, int blinkIntervalMs, int targets);

private:
    void Work(std::vector<int> selected);
    StepResult RunOne(int row, const std::string& ip);
    void Count(StepResult result);
    void Observe(const std::function<void(OperationObserver&)>& fn) const;

    const OperationKind kind_;
    OperationEnv env_;
    OperationObserver* observer_;
    RunControl control_;

    mutable std::mutex inputsMutex_;  // guards inputs_, hooks_ and the written EXECSYSCMD
    OperationInputs inputs_;
    InspectionHooks hooks_;
    std::optional<std::string> storedSystemCommand_;

    std::atomic<int> done_{0};
    std::atomic<int> failed_{0};
    std::atomic<int> refused_{0};
};

}  // namespace farm_ops
