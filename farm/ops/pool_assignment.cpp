/*
 * Keeps the four pool rows in the config store, builds each device's pools JSON from those rows
 * with a per-device worker suffix, and sends it over the command service. PoolRunner holds the
 * rows under a mutex, so the dialog can call SetRows while a run goes on. Start saves the rows and
 * hands a worker to RunControl. The worker walks the selected rows, or every row when none are
 * selected, and counts successes and failures. State changes and status lines reach the observer,
 * on whichever thread made them.
 */
#include "farm/ops/pool_assignment.h"

#include <arpa/inet.h>

#include <algorithm>

#include "farm/ops/ops_text.h"
#include "link/command_service.h"

namespace farm_ops {

namespace {

// The profile API's leniency: inet_addr forms ("10.7", hex octets) count, anything else is
// the all-ones address.
uint32_t LenientAddress(const std::string& ip) {
    // inet_aton takes the shorter forms as well: "10.7" gives 10.0.0.7. ntohl turns the result
    // into host order, so the suffix is built from the numeric address and not its network-order
    // bytes.
    in_addr addr{};
    if (::inet_aton(ip.c_str(), &addr) == 0) return 0xFFFFFFFFu;
    return ntohl(addr.s_addr);
}

}  // namespace

PoolRows LoadPoolRows(const farm::ConfigStore& config) {
    PoolRows rows;
    // Config rows are numbered from 1, so config row n lands at index n-1.
    for (int n = 1; n <= farm::kPoolRows; ++n) rows[static_cast<std::size_t>(n - 1)] = config.ReadPool(n);
    return rows;
}

bool SavePoolRows(farm::ConfigStore& config, const PoolRows& rows) {
    bool ok = true;
    // WritePool comes before && so that a failed row does not stop the later rows from being
    // written. The result is false if any row failed.
    for (int n = 1; n <= farm::kPoolRows; ++n) ok = config.WritePool(n, rows[static_cast<std::size_t>(n - 1)]) && ok;
    return ok;
}

// Any value other than 0 or 1 falls back to None: a stored 7 reads as None.
farm::WorkerSuffix SuffixMode(int storedType) {
    switch (storedType) {
        case 0:
            return farm::WorkerSuffix::Ip;
        case 1:
            return farm::WorkerSuffix::Mac;
        default:
            return farm::WorkerSuffix::None;
    }
}

int StoredType(std::optional<farm::WorkerSuffix> checked) {
    // Stores the enum's own numeric value. No checked button stores the same value as None.
    if (!checked) return static_cast<int>(farm::WorkerSuffix::None);
    return static_cast<int>(*checked);
}

std::string WorkerSuffixText(farm::WorkerSuffix mode, const std::string& ip, const std::string& mac) {
    switch (mode) {
        case farm::WorkerSuffix::Ip:
            return devlink::AddressWorkerSuffix(LenientAddress(ip));
        case farm::WorkerSuffix::Mac:
            return "." + mac;
        case farm::WorkerSuffix::None:
            break;
    }
    // With None the suffix is empty and the worker name is sent as typed.
    return {};
}

PoolsJson BuildPoolsJson(const PoolRows& rows, const std::string& ip, const std::string& mac) {
    devlink::PoolEntries entries;
    // The loop bound comes from entries, so entries and rows must hold the same number of pools.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const farm::PoolRow& row = rows[i];
        // The suffix is appended to the operator's worker text: worker "w1" in Mac mode with MAC
        // "AA:BB" gives "w1.AA:BB".
        entries[i] = {row.enabled, row.url, row.worker + WorkerSuffixText(SuffixMode(row.type), ip, mac), row.password};
    }
    return devlink::BuildPoolsJson(entries, kMaxPoolsJson);
}

std::string PoolsRefusalLine(const PoolsJson& json, const std::string& ip, common::Lang lang) {
    return devlink::PoolsRefusalLine(json, ip, kMaxPoolsJson, lang);
}

StepResult SetPoolStep(const OperationEnv& env, const std::string& ip, const std::string& mac, const PoolRows& rows) {
    const PoolsJson json = BuildPoolsJson(rows, ip, mac);
    // A refused JSON returns before any connection is made, so nothing reaches the device.
    if (!json.ok()) {
        // The operator's own texts are at fault: said where it is always shown.
        env.Operation(PoolsRefusalLine(json, ip, env.lang()), true);
        return StepResult::Refused;
    }
    env.Debug(json.text + "\r\n");
    const devlink::SvcResult result = devlink::SendSvcRequest(
        devlink::MakeSvcRequest(ip, devlink::SVC_SETPOOLS, json.text, env.SettingTimeout(), env.ports.svc),
        env.report());
    switch (result.outcome) {
        case devlink::SvcOutcome::NotConnected:
            env.Debug(Format("%s connection failed please check it\r\n", ip.c_str()), true);
            return StepResult::Failed;
        case devlink::SvcOutcome::SendFailed:
            env.Debug(Format("Failed to send request to %s,please check it\r\n", ip.c_str()), true);
            return StepResult::Failed;
        // Only a reply counts as success, so a request that was sent but got no answer fails like
        // a lost connection.
        case devlink::SvcOutcome::Sent:
        case devlink::SvcOutcome::NoReply:
            env.Debug(Format("%s:failed to set pool up,please check it\r\n", ip.c_str()), true);
            return StepResult::Failed;
        case devlink::SvcOutcome::Reply:
            break;
    }
    // The reply arrived but did not report success.
    if (!result.success) {
        env.Debug(Format("设置设备%s矿池失败\r\n", ip.c_str()), true);
        return StepResult::Failed;
    }
    env.Debug(Format("设置设备%s矿池成功\r\n", ip.c_str()));
    return StepResult::Done;
}

// The rows start from the config store. The state callback forwards each RunControl change to the
// observer, and it can run on the worker thread.
PoolRunner::PoolRunner(OperationEnv env, PoolObserver* observer) : env_(std::move(env)), observer_(observer) {
    rows_ = LoadPoolRows(env_.config);
    control_.SetStateCallback([this] {
        if (observer_) observer_->OnStateChanged();
    });
}

// The worker calls Rows(), and rows_ and rowsMutex_ are destroyed before control_. Stopping and
// joining here keeps the worker from touching them after they are gone.
PoolRunner::~PoolRunner() {
    control_.Stop();
    control_.Join();
}

void PoolRunner::SetRows(const PoolRows& rows) {
    std::lock_guard lock(rowsMutex_);
    rows_ = rows;
}

PoolRows PoolRunner::Rows() const {
    std::lock_guard lock(rowsMutex_);
    return rows_;
}

// An empty selection means the whole table.
int PoolRunner::TargetCount(const std::vector<int>& selected) const {
    return selected.empty() ? env_.table.RowCount() : static_cast<int>(selected.size());
}

std::string PoolRunner::OpeningStatus(const std::vector<int>& selected) const {
    return Format(env_.Pick({"将要对%d个设备设置矿池", "%d devices' pool  will be set up"}), TargetCount(selected));
}

DialogButtons PoolRunner::Buttons() const {
    DialogButtons b;
    const RunState state = State();
    b.startText = env_.Pick(state == RunState::Running ? kPoolStopText : kPoolStartText);
    b.startEnabled = state != RunState::Stopping;
    b.quitText = env_.Pick(kPoolQuitText);
    b.quitEnabled = state == RunState::Idle;
    return b;
}

void PoolRunner::Status(const std::string& text) const {
    if (observer_) observer_->OnStatus(text);
}

RunControl::StartResult PoolRunner::Toggle(const std::vector<int>& selected) {
    // While running, Toggle only asks for a stop and returns Busy. When idle, it starts a run.
    return control_.Toggle([&] { return Start(selected); });
}

RunControl::StartResult PoolRunner::Start(const std::vector<int>& selected) {
    if (State() != RunState::Idle) return RunControl::StartResult::Busy;
    // The rows are saved before the worker starts, so the config holds what this run sends.
    SavePoolRows(env_.config, Rows());
    std::vector<int> rows = selected;
    // Sorting, removing duplicates and dropping negatives turns {3,1,3,-1} into {1,3}. A selection
    // made only of negatives ends up empty and so targets every row.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(), [](int r) { return r < 0; }), rows.end());
    const auto result = control_.Start([this, rows = std::move(rows)]() mutable { Work(std::move(rows)); });
    if (result == RunControl::StartResult::ThreadFailed) {
        Status(env_.Pick({"创建矿池配置线程失败！", "Failed to create thead about pool configration！"}));
    }
    return result;
}

void PoolRunner::Work(std::vector<int> selected) {
    // The counters restart with each run. They are atomic so that successes() and failures() can
    // be read while the worker counts.
    successes_ = 0;
    failures_ = 0;
    // The target count is fixed once per run, so rows added to the table later are not reached.
    const int targets = selected.empty() ? env_.table.RowCount() : static_cast<int>(selected.size());
    for (int i = 0; i < targets; ++i) {
        // Checked before each device: a stop lets the device in hand finish.
        if (!control_.ShouldRun()) break;
        const int row = selected.empty() ? i : selected[static_cast<std::size_t>(i)];
        const std::string ip = env_.table.Cell(row, farm::kColIp);
        // A row without an address counts as neither success nor failure.
        if (ip.empty()) continue;
        const std::string mac = env_.table.Cell(row, farm::kColMac);
        Status(Format(env_.Pick({"对设备%s配置矿池\r\n", "%s:start to set up\r\n"}), ip.c_str()));
        // The rows are read again for each device, so edits made through SetRows apply to the
        // devices that follow.
        if (SetPoolStep(env_, ip, mac, Rows()) == StepResult::Done) {
            ++successes_;
        } else {
            ++failures_;
        }
    }
    // The counts are reported after a stop as well as after a full pass.
    Status(Format(env_.Pick({"矿池配置成功%d个，失败%d个\r\n", "Success number:%d，Failure number:%d\r\n"}),
                  successes_.load(), failures_.load()));
}

}  // namespace farm_ops
