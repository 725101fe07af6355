#include "farm/ops/pool_assignment.h"

#include <arpa/inet.h>

#include <algorithm>

#include "farm/ops/ops_text.h"
#include "link/command_service.h"

namespace farm_ops {

namespace {

constexpr const char* kEmptyElement = R"({"url":"","user":"","pass":""})";

const char* FieldName(PoolField field, common::Lang lang) {
    switch (field) {
        case PoolField::Url:
            return common::BiText{"矿池地址", "URL"}.in(lang);
        case PoolField::Worker:
            return common::BiText{"矿工", "worker"}.in(lang);
        case PoolField::Password:
            return common::BiText{"密码", "password"}.in(lang);
    }
    return "";
}

// The profile API's leniency: inet_addr forms ("10.7", hex octets) count, anything else is
// the all-ones address.
uint32_t LenientAddress(const std::string& ip) {
    in_addr addr{};
    if (::inet_aton(ip.c_str(), &addr) == 0) return 0xFFFFFFFFu;
    return ntohl(addr.s_addr);
}

}  // namespace

PoolRows LoadPoolRows(const farm::ConfigStore& config) {
    PoolRows rows;
    for (int n = 1; n <= farm::kPoolRows; ++n) rows[static_cast<std::size_t>(n - 1)] = config.ReadPool(n);
    return rows;
}

bool SavePoolRows(farm::ConfigStore& config, const PoolRows& rows) {
    bool ok = true;
    for (int n = 1; n <= farm::kPoolRows; ++n) ok = config.WritePool(n, rows[static_cast<std::size_t>(n - 1)]) && ok;
    return ok;
}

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
    if (!checked) return static_cast<int>(farm::WorkerSuffix::None);
    return static_cast<int>(*checked);
}

std::string WorkerSuffixText(farm::WorkerSuffix mode, const std::string& ip, const std::string& mac) {
    switch (mode) {
        case farm::WorkerSuffix::Ip: {
            const uint32_t a = LenientAddress(ip);
            return Printf(".%ux%ux%ux%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
        }
        case farm::WorkerSuffix::Mac:
            return "." + mac;
        case farm::WorkerSuffix::None:
            break;
    }
    return {};
}

PoolsJson BuildPoolsJson(const PoolRows& rows, const std::string& ip, const std::string& mac) {
    PoolsJson out;
    std::string& json = out.text;
    json = R"({"pools":[)";
    for (int n = 1; n <= farm::kPoolRows; ++n) {
        const farm::PoolRow& row = rows[static_cast<std::size_t>(n - 1)];
        if (row.enabled) {
            const std::string user = row.worker + WorkerSuffixText(SuffixMode(row.type), ip, mac);
            const std::pair<PoolField, const std::string*> fields[] = {
                {PoolField::Url, &row.url}, {PoolField::Worker, &user}, {PoolField::Password, &row.password}};
            for (const auto& [field, text] : fields) {
                if (!JsonSafeText(*text)) {
                    out.problem = PoolsJson::Problem::UnsafeText;
                    out.row = n;
                    out.field = field;
                    return out;
                }
            }
            json += R"({"url":")" + row.url + R"(","user":")" + user + R"(","pass":")" + row.password + R"("})";
        } else {
            json += kEmptyElement;
        }
        if (n < farm::kPoolRows) json += ",";
    }
    json += "]}";
    if (json.size() > kMaxPoolsJson) out.problem = PoolsJson::Problem::TooLong;
    return out;
}

std::string PoolsRefusalLine(const PoolsJson& json, const std::string& ip, common::Lang lang) {
    switch (json.problem) {
        case PoolsJson::Problem::UnsafeText:
            return Printf(common::BiText{"设备%s：矿池%d的%s含有双引号、反斜杠或控制字符，未发送矿池配置\r\n",
                                        "%s: pool %d: the %s holds a double quote, a backslash or a control "
                                        "character; the pools were not sent\r\n"}
                              .in(lang),
                          ip.c_str(), json.row, FieldName(json.field, lang));
        case PoolsJson::Problem::TooLong:
            return Printf(common::BiText{"设备%s：矿池配置共%zu字节，超过1023字节，未发送\r\n",
                                        "%s: the pools text is %zu bytes, more than 1023; the pools were not sent\r\n"}
                              .in(lang),
                          ip.c_str(), json.text.size());
        case PoolsJson::Problem::None:
            break;
    }
    return {};
}

StepResult SetPoolStep(const OperationEnv& env, const std::string& ip, const std::string& mac, const PoolRows& rows) {
    const PoolsJson json = BuildPoolsJson(rows, ip, mac);
    if (!json.ok()) {
        // The operator's own texts are at fault: said where it is always shown.
        env.Operation(PoolsRefusalLine(json, ip, env.lang()), true);
        return StepResult::Refused;
    }
    env.Debug(json.text + "\r\n");
    const devlink::SvcResult result = devlink::SendSvcRequest(
        devlink::MakeSvcRequest(ip, devlink::SVC_SETPOOLS, json.text, env.SettingTimeout(), env.ports.svc), env.report());
    switch (result.outcome) {
        case devlink::SvcOutcome::NotConnected:
            env.Debug(Printf("%s connection failed please check it\r\n", ip.c_str()), true);
            return StepResult::Failed;
        case devlink::SvcOutcome::SendFailed:
            env.Debug(Printf("Failed to send request to %s,please check it\r\n", ip.c_str()), true);
            return StepResult::Failed;
        case devlink::SvcOutcome::Sent:
        case devlink::SvcOutcome::NoReply:
            env.Debug(Printf("%s:failed to set pool up,please check it\r\n", ip.c_str()), true);
            return StepResult::Failed;
        case devlink::SvcOutcome::Reply:
            break;
    }
    if (!result.success) {
        env.Debug(Printf("设置设备%s矿池失败\r\n", ip.c_str()), true);
        return StepResult::Failed;
    }
    env.Debug(Printf("设置设备%s矿池成功\r\n", ip.c_str()));
    return StepResult::Done;
}

PoolRunner::PoolRunner(OperationEnv env, PoolObserver* observer) : env_(std::move(env)), observer_(observer) {
    rows_ = LoadPoolRows(env_.config);
    control_.SetStateCallback([this] {
        if (observer_) observer_->OnStateChanged();
    });
}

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

int PoolRunner::TargetCount(const std::vector<int>& selected) const {
    return selected.empty() ? env_.table.RowCount() : static_cast<int>(selected.size());
}

std::string PoolRunner::OpeningStatus(const std::vector<int>& selected) const {
    return Printf(env_.Pick({"将要对%d个设备设置矿池", "%d devices' pool  will be set up"}), TargetCount(selected));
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
    return control_.Toggle([&] { return Start(selected); });
}

RunControl::StartResult PoolRunner::Start(const std::vector<int>& selected) {
    if (State() != RunState::Idle) return RunControl::StartResult::Busy;
    SavePoolRows(env_.config, Rows());
    std::vector<int> rows = selected;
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
    successes_ = 0;
    failures_ = 0;
    const int targets = selected.empty() ? env_.table.RowCount() : static_cast<int>(selected.size());
    for (int i = 0; i < targets; ++i) {
        if (!control_.ShouldRun()) break;
        const int row = selected.empty() ? i : selected[static_cast<std::size_t>(i)];
        const std::string ip = env_.table.Cell(row, farm::kColIp);
        if (ip.empty()) continue;
        const std::string mac = env_.table.Cell(row, farm::kColMac);
        Status(Printf(env_.Pick({"对设备%s配置矿池\r\n", "%s:start to set up\r\n"}), ip.c_str()));
        if (SetPoolStep(env_, ip, mac, Rows()) == StepResult::Done) {
            ++successes_;
        } else {
            ++failures_;
        }
    }
    Status(Printf(env_.Pick({"矿池配置成功%d个，失败%d个\r\n", "Success number:%d，Failure number:%d\r\n"}),
                  successes_.load(), failures_.load()));
}

}  // namespace farm_ops
