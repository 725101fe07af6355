#pragma once
// Pool assignment: the four pool rows kept in POOLS, the per-device worker suffix, the pools
// JSON and the worker that sends it to each target device over the command service.
//
// The pools JSON is built by splicing texts into a fixed frame, as the boards expect it. A
// field that would change the frame (a double quote, a backslash, a control character) or a
// JSON that would not fit the request's payload is refused for that device: nothing
// malformed or cut is ever sent.
//
// Dialog side (CDlgSetpool): rows from InitialRows, SetRows on every edit (a run builds each
// device's JSON from the rows as they are then), OpeningStatus for the status line, Toggle for
// Start/Stop, RequestQuit for Quit and the close, Buttons and PoolObserver to repaint.
#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "farm/core/config_store.h"
#include "farm/ops/operation_env.h"
#include "farm/ops/operation_runner.h"
#include "farm/ops/operation_steps.h"
#include "farm/ops/run_control.h"
#include "link/pools_json.h"

namespace farm_ops {

using PoolRows = std::array<farm::PoolRow, farm::kPoolRows>;

// The pools JSON travels NUL-terminated in the 1024-byte payload of the request.
inline constexpr std::size_t kMaxPoolsJson = 1023;

// Rows 1..4 from POOLS (defaults where a key is missing).
PoolRows LoadPoolRows(const farm::ConfigStore& config);
// CHECKn, URLn, WORKERn, PASSWORDn, TYPEn for n = 1..4, in this order.
bool SavePoolRows(farm::ConfigStore& config, const PoolRows& rows);

// A stored TYPE: 0 checks "IP", 1 "Mac", anything else "无".
farm::WorkerSuffix SuffixMode(int storedType);
// What a radio group saves: "IP" 0, "Mac" 1, "无" or no button 2.
int StoredType(std::optional<farm::WorkerSuffix> checked);

// ".a x b x c x d" of the address (all ones when the text is no address), "." and the MAC
// text as listed, or nothing.
std::string WorkerSuffixText(farm::WorkerSuffix mode, const std::string& ip, const std::string& mac);

using devlink::PoolField;
using devlink::PoolsJson;

// {"pools":[...4 elements...]} for one device; disabled rows give the fixed empty element.
PoolsJson BuildPoolsJson(const PoolRows& rows, const std::string& ip, const std::string& mac);

// The line that tells why a device's pools were not sent.
std::string PoolsRefusalLine(const PoolsJson& json, const std::string& ip, common::Lang lang);

// One device: JSON to the debug pane, then SVC_SETPOOLS with the TIMEOUT connect time-out and
// the reply's "200". Refusals and failures are logged; Done only for a "200" reply.
StepResult SetPoolStep(const OperationEnv& env, const std::string& ip, const std::string& mac, const PoolRows& rows);

// The pool menu command with an empty list: this message (caption kPoolMenuCaption) and no dialog.
inline constexpr const char* kNoDevicesForPools = "当前设备为零，请先连接设备并扫描";
inline constexpr const char* kPoolMenuCaption = "提示信息";

// Dialog texts.
inline constexpr const char* kPoolDialogCaption = "设置矿池";
inline constexpr common::BiText kPoolStartText{"开始设置", "START"};
inline constexpr common::BiText kPoolStopText{"停止设置", "STOP"};
inline constexpr common::BiText kPoolQuitText{"退出", "QUIT"};
inline constexpr common::BiText kPoolColumnPools{"矿池", "Pools"};
inline constexpr common::BiText kPoolColumnWorker{"矿工", "Worker"};
inline constexpr common::BiText kPoolColumnPassword{"密码", "Password"};
inline constexpr common::BiText kPoolColumnSuffix{"后缀", "Ext"};
inline constexpr const char* kSuffixRadioTexts[3] = {"IP", "Mac", "无"};

class PoolObserver {
public:
    virtual ~PoolObserver() = default;
    // The run state changed; read the runner's State() / Buttons().
    virtual void OnStateChanged() {}
    // The status line.
    virtual void OnStatus(const std::string& /*text*/) {}
};

class PoolRunner {
public:
    explicit PoolRunner(OperationEnv env, PoolObserver* observer = nullptr);
    ~PoolRunner();
    PoolRunner(const PoolRunner&) = delete;
    PoolRunner& operator=(const PoolRunner&) = delete;

    void SetRows(const PoolRows& rows);
    PoolRows Rows() const;

    int TargetCount(const std::vector<int>& selected) const;
    // "%d devices' pool  will be set up" with the target count.
    std::string OpeningStatus(const std::vector<int>& selected) const;
    DialogButtons Buttons() const;

    // Start/Stop: idle saves the rows to POOLS and starts; running stops after the device in
    // hand. The status line ends with the counts of the devices handled.
    RunControl::StartResult Toggle(const std::vector<int>& selected);
    RunControl::StartResult Start(const std::vector<int>& selected);
    void Stop() { control_.Stop(); }
    RunState State() const { return control_.State(); }
    // Quit and the window's close are refused while a worker runs.
    bool RequestQuit() const { return State() == RunState::Idle; }
    void Wait() { control_.Join(); }

    int successes() const { return successes_.load(); }
    int failures() const { return failures_.load(); }

private:
    void Work(std::vector<int> selected);
    void Status(const std::string& text) const;

    OperationEnv env_;
    PoolObserver* observer_;
    RunControl control_;
    mutable std::mutex rowsMutex_;  // guards rows_
    PoolRows rows_;
    std::atomic<int> successes_{0};
    std::atomic<int> failures_{0};
};

}  // namespace farm_ops
