/*
 * Runs the timed inspection. Sweep copies the position table with every entry Offline and passes
 * each address of the checked ranges to InspectDevice. InspectDevice asks the miner API for `devs`
 * and then `summary`, lowers the frequency of overheated devices, and sends silent or hot ones to
 * the command service for their name and a restart. Mark records each outcome in the copy, which
 * is written back at the end of the sweep. Report then counts the copy, stores the counts under
 * the mutex and mails ComposeReportMail's text unless nothing is abnormal. InspectionCountdown
 * times the next run.
 */
#include "farm/ops/inspection.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "common/ini_profile.h"
#include "farm/ops/ops_text.h"
#include "farm/ops/smtp_error.h"
#include "link/command_service.h"
#include "link/dev_name_request.h"
#include "link/miner_api.h"

namespace farm_ops {

namespace {

// Used as both the send and receive timeout on every API socket, and as the bound of each reply
// read.
constexpr std::chrono::milliseconds kInspectTimeout{2000};
constexpr const char* kTempKeys[] = {"Temp1", "Temp2", "Temp3", "Temp4"};
// The lower frequency an overheated board is given.
constexpr const char* kCoolDownPll = "30";

int LeadingNumber(const std::string& text) { return static_cast<int>(common::LeadingInt(text)); }

// A non-empty string counts as a number, whatever LeadingReal makes of it. An empty string, null
// or any other type is refused, so ReadSummary skips that key.
bool Numeric(const Json::Value& v, double& out) {
    if (v.isNumeric()) {
        out = v.asDouble();
        return true;
    }
    if (v.isString()) {
        const std::string s = v.asString();
        if (s.empty()) return false;
        out = common::LeadingReal(s);
        return true;
    }
    return false;
}

// One request on a connected API socket and its reply, read in up to 8 pieces of 512 bytes
// until one brings nothing. `sentWhole` false when the send was short.
std::string Ask(int fd, const std::string& request, bool& sentWhole, int& error, const devlink::LinkReport& report) {
    // MSG_NOSIGNAL keeps a peer that has already closed from raising SIGPIPE.
    const ssize_t sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    sentWhole = sent == static_cast<ssize_t>(request.size());
    if (!sentWhole) {
        // A short but positive send leaves error at 0; only a failed send (-1) carries errno.
        error = sent < 0 ? errno : 0;
        return {};
    }
    devlink::ReadResult read = devlink::ReadReply(fd, devlink::ReadStyle::Drain512, kInspectTimeout, {}, report);
    error = read.lastError;
    // Everything from the first NUL byte on is dropped, so the JSON parser sees only the text
    // before it.
    const std::size_t nul = read.bytes.find('\0');
    if (nul != std::string::npos) read.bytes.resize(nul);
    return read.bytes;
}

bool ConnectApi(const OperationEnv& env, const std::string& ip, common::UniqueFd& fd) {
    // A nonzero return is a failed connect. The connect uses the setting timeout; the socket then
    // gets the 2-second inspection timeouts.
    if (devlink::Stream_Connect(fd, ip, env.ports.api, env.SettingTimeout(), env.ports.svc, env.report()) != 0) {
        return false;
    }
    devlink::SetSendTimeout(fd.get(), kInspectTimeout);
    devlink::SetReceiveTimeout(fd.get(), kInspectTimeout);
    return true;
}

}  // namespace

std::vector<std::string> InspectionAddresses(const std::string& rangeText) {
    const std::vector<std::string> parts = SplitText(rangeText, '.');
    if (parts.size() < 4) return {};
    const std::size_t dash = rangeText.rfind('-');
    const int last = std::min(dash == std::string::npos ? 0 : LeadingNumber(rangeText.substr(dash + 1)), 255);
    const int first = std::max(LeadingNumber(parts[3]), 0);
    std::vector<std::string> out;
    for (int i = first; i <= last; ++i) {
        out.push_back(parts[0] + "." + parts[1] + "." + parts[2] + "." + std::to_string(i));
    }
    return out;
}

SummaryReading ReadSummary(std::string_view replyText, double highTemp) {
    SummaryReading r;
    Json::Value reply;
    // A reply that fails to parse, is not an object or lacks STATUS leaves `parsed` false.
    if (!devlink::ParseApiJson(replyText, reply) || !reply.isObject() || !reply.isMember("STATUS")) return r;
    const Json::Value* summary = devlink::PayloadArray(reply, "SUMMARY");
    if (!summary) return r;
    r.parsed = true;
    const Json::Value& first = (*summary)[0];
    // Only the first SUMMARY element is read. A non-object there leaves `parsed` true with no heat
    // and no name.
    if (!first.isObject()) return r;
    for (const char* key : kTempKeys) {
        if (!first.isMember(key)) continue;
        double value = 0;
        // Example: with a limit of 80, Temp1 85 and Temp2 90 give overheated with highest 90. The
        // negated comparison also skips NaN.
        if (!Numeric(first[key], value) || !(value > highTemp)) continue;
        r.overheated = true;
        if (value > r.highest) r.highest = value;
    }
    if (first.isMember("devname") && first["devname"].isString()) r.devName = first["devname"].asString();
    return r;
}

// Example: "a@x;;b@y;" gives two recipients; empty parts, such as the one from a doubled ";", are
// dropped.
std::vector<std::string> SplitRecipients(const std::string& mails) {
    std::vector<std::string> out;
    for (auto& part : SplitText(mails, ';')) {
        if (!part.empty()) out.push_back(std::move(part));
    }
    return out;
}

// Example: 10 entries, 2 MinerDown and 1 Offline give the subject "10个设备巡检中，3个设备异常". The body
// lists the MinerDown entries and then the Offline ones; the offline lines are also kept apart for
// the operation pane.
ReportMail ComposeReportMail(const std::vector<PositionEntry>& positions, double highestTemperature,
                             const std::string& mails) {
    int minerDown = 0;
    int offline = 0;
    for (const auto& e : positions) {
        if (e.state == PositionState::MinerDown) ++minerDown;
        if (e.state == PositionState::Offline) ++offline;
    }
    ReportMail m;
    m.subject = Format("%d个设备巡检中，%d个设备异常", static_cast<int>(positions.size()), minerDown + offline);
    m.recipients = SplitRecipients(mails);
    m.body.push_back("Hello,all");
    m.body.push_back("");
    m.body.push_back(Format("%d台Miner程序未启动设备", minerDown));
    for (const auto& e : positions) {
        if (e.state == PositionState::MinerDown) m.body.push_back(Format("%s %s", e.ip.c_str(), e.position.c_str()));
    }
    m.body.push_back(Format("%d台掉线设备", offline));
    for (const auto& e : positions) {
        if (e.state != PositionState::Offline) continue;
        m.body.push_back(Format("%s %s", e.ip.c_str(), e.position.c_str()));
        m.offlineLines.push_back(m.body.back());
    }
    // Without an overheated reading the highest temperature stays 0, so this line is left out.
    if (highestTemperature > 1.0) m.body.push_back(Format("设备最高温度%f", highestTemperature));
    m.body.push_back("");
    return m;
}

// marked_ starts as the table's entries; each Sweep replaces it with a fresh copy.
Inspection::Inspection(const OperationEnv& env, PositionTable& positions, AlertMailSettings mail,
                       std::function<void(const std::string&)> progress)
    : env_(env),
      positions_(positions),
      marked_(positions.Entries()),
      mail_(std::move(mail)),
      progress_(std::move(progress)) {}

double Inspection::highestTemperature() const {
    std::lock_guard lock(mutex_);
    return highest_;
}
int Inspection::abnormalCount() const {
    std::lock_guard lock(mutex_);
    return abnormal_;
}
int Inspection::minerDownCount() const {
    std::lock_guard lock(mutex_);
    return minerDown_;
}
int Inspection::offlineCount() const {
    std::lock_guard lock(mutex_);
    return offline_;
}

// A first connection asks for `devs`. `answered` is set once the reply parses as JSON, even when
// STATUS or DEVS is missing. Only then is `summary` asked for, on a second connection.
InspectResult Inspection::InspectDevice(const std::string& ip) {
    const char* addr = ip.c_str();
    InspectResult state = InspectResult::NoAnswer;
    DeviceIdentity id;
    bool answered = false;  // the miner program's devs reply parsed
    {
        common::UniqueFd fd;
        if (!ConnectApi(env_, ip, fd)) {
            Debug(Format("连接设备%s超时\r\n", addr));
        } else {
            bool whole = false;
            int error = 0;
            const std::string text = Ask(fd.get(), devlink::ApiRequest("devs"), whole, error, env_.report());
            if (!whole) {
                Debug(Format("向设备%s发送devs命令出错 WSAGetLastError %d\r\n", addr, error));
            } else if (text.empty()) {
                Debug(Format("接收设备%s devs命令结果出错 WSAGetLastError %d\r\n", addr, error));
            } else {
                Json::Value reply;
                if (!devlink::ParseApiJson(text, reply)) {
                    Debug(Format("设备%s命令解析出错\r\n", addr));
                } else {
                    answered = true;
                    if (!reply.isObject() || !reply.isMember("STATUS")) {
                        Debug(Format("设备%s返回数据解析出错！\r\n", addr));
                    } else if (!devlink::PayloadArray(reply, "DEVS")) {
                        Debug("No devs#######################\r\n");
                    }
                }
            }
        }
    }

    // A failed summary exchange leaves the state at Answered, and the device is marked Normal.
    if (answered) {
        state = InspectResult::Answered;
        common::UniqueFd fd;
        if (ConnectApi(env_, ip, fd)) {
            bool whole = false;
            int error = 0;
            const std::string text = Ask(fd.get(), devlink::ApiRequest("summary"), whole, error, env_.report());
            if (!whole) {
                Debug(Format("向设备%s发送summary命令失败\r\n", addr));
            } else if (text.empty()) {
                Debug(Format("接收设备%s summary命令结果出错 WSAGetLastError %d\r\n", addr, error));
            } else {
                // The HighTemp setting is the limit each Temp value must exceed.
                const double limit = env_.config.Get(farm::IntSetting::HighTemp);
                const SummaryReading reading = ReadSummary(text, limit);
                if (reading.parsed) {
                    if (reading.overheated) {
                        state = InspectResult::Overheated;
                        std::lock_guard lock(mutex_);
                        if (reading.highest > highest_) highest_ = reading.highest;
                    }
                    // The summary's devname is the name Mark matches against positions; when the
                    // service is asked later, a name it returns replaces this one.
                    id.name = reading.devName;
                }
            }
        }
        // An overheated device gets its lower frequency first, then falls through to the naming
        // and restart below and ends up marked MinerDown. A normal answer is marked Normal,
        // matched by name only.
        if (state == InspectResult::Overheated) CoolDown(ip);
        if (state == InspectResult::Answered) {
            Mark(ip, id, false, PositionState::Normal);
            return state;
        }
    }

    // No answer, or too hot: the device is named by its command service and restarted.
    if (!AskName(ip, id)) return state;
    // The restart goes out even when no name or MAC came back; with neither known, Mark changes
    // nothing and the entry stays Offline.
    Restart(ip);
    Mark(ip, id, true, PositionState::MinerDown);
    return state;
}

// The command is sent without reading any reply, and the result of the send is ignored.
void Inspection::CoolDown(const std::string& ip) {
    // The miner closes the connection once it has answered, so the command gets one of its own.
    common::UniqueFd fd;
    if (!ConnectApi(env_, ip, fd)) return;
    const std::string cool = devlink::ApiRequest("pgaGlobalPllset", kCoolDownPll);
    (void)::send(fd.get(), cool.data(), cool.size(), MSG_NOSIGNAL);
}

// Returns true whenever the service was reached, even without a name. The name is replaced only on
// Named, so an overheated device keeps its summary name otherwise. The MAC is set only when the
// service sent one.
bool Inspection::AskName(const std::string& ip, DeviceIdentity& id) {
    const devlink::NameRequestResult result = devlink::RequestDevName(
        ip, env_.SettingTimeout(), env_.ports.svc, env_.report(), [this](const std::string& line) { Debug(line); });
    if (result.outcome == devlink::NameRequestOutcome::NotConnected) return false;
    if (result.outcome == devlink::NameRequestOutcome::Named) {
        id.name = result.info.name;
        if (!result.info.mac.empty()) id.mac = result.info.mac;
    }
    return true;
}

// With wantReply false the request does not wait for an answer; the outcome is only logged.
void Inspection::Restart(const std::string& ip) {
    devlink::SvcRequest request =
        devlink::MakeSvcRequest(ip, devlink::SVC_RESTART, {}, env_.SettingTimeout(), env_.ports.svc);
    request.wantReply = false;
    const devlink::SvcResult result = devlink::SendSvcRequest(request, env_.report());
    switch (result.outcome) {
        case devlink::SvcOutcome::NotConnected:
            Debug("Connection failure!\r\n");
            break;
        case devlink::SvcOutcome::Sent:
            Debug(env_.Pick({"发送重启命令成功\r\n", "Restart sending success!\r\n"}));
            break;
        default:
            Debug(env_.Pick({"发送重启命令失败\r\n", "Restart sending failure!\r\n"}));
            break;
    }
}

// Every matching entry is updated, not only the first. Only the restart path matches by MAC.
void Inspection::Mark(const std::string& ip, const DeviceIdentity& id, bool byMac, PositionState state) {
    // An empty name or MAC names no device: it would match every entry without a position.
    for (auto& e : marked_) {
        const bool nameMatch = !id.name.empty() && EqualsNoCase(e.position, id.name);
        const bool macMatch = byMac && !id.mac.empty() && EqualsNoCase(e.mac, id.mac);
        if (!nameMatch && !macMatch) continue;
        e.state = state;
        e.ip = ip;
    }
}

// Positions no address answered for stay Offline. Replace at the end overwrites whatever the
// window put in the table meanwhile.
void Inspection::Sweep(const std::vector<farm::ScanRange>& ranges) {
    marked_ = positions_.Entries();
    for (auto& e : marked_) e.state = PositionState::Offline;
    for (const auto& range : ranges) {
        if (!range.checked) continue;
        for (const auto& ip : InspectionAddresses(range.range)) {
            if (progress_) progress_("巡检" + ip);
            InspectDevice(ip);
        }
    }
    positions_.Replace(marked_);
}

// The counts come from the sweep's copy and are stored under the mutex for the getters; the
// highest temperature is read under the same lock.
void Inspection::Report() {
    int minerDown = 0;
    int offline = 0;
    for (const auto& e : marked_) {
        if (e.state == PositionState::MinerDown) ++minerDown;
        if (e.state == PositionState::Offline) ++offline;
    }
    double highest = 0;
    {
        std::lock_guard lock(mutex_);
        minerDown_ = minerDown;
        offline_ = offline;
        abnormal_ = minerDown + offline;
        highest = highest_;
    }
    // No mail goes out when nothing is abnormal; the operation pane says so instead.
    if (minerDown + offline == 0) {
        env_.Operation("未发现异常设备，不再发送邮件\r\n");
        return;
    }
    const ReportMail mail = ComposeReportMail(marked_, highest, env_.config.Mails());
    Debug(mail.subject + "，将要发送邮件\r\n");
    if (env_.config.MailsCut()) {
        env_.Operation(
            Format(env_.Pick({"通知邮件地址超过%zu个字符，其后的地址不发送\r\n",
                              "The mail addresses pass %zu characters: the ones after that are left out\r\n"}),
                   farm::kMailsChars));
    }
    // Each offline line also goes to the operation pane.
    for (const auto& line : mail.offlineLines) env_.Operation(line + "\r\n");
    SendReport(mail);
}

// Only ECSmtp is caught; any other exception leaves SendReport.
void Inspection::SendReport(const ReportMail& report) {
    try {
        DeliverAlertMail(mail_, report.subject, report.recipients, report.body);
    } catch (const ECSmtp& e) {
        // The sender's text, and what it knows of the cause (the field, the server's reply).
        env_.Operation(Format("Send mail Error %s", e.Describe().c_str()));
    }
}

void Inspection::Run(const std::vector<farm::ScanRange>& ranges) {
    Sweep(ranges);
    Report();
}

// The hooks capture `this`, so the Inspection must outlive them. Without `ranges`, the sweep gets
// an empty list and still writes every entry back Offline. afterPass ignores its flag.
InspectionHooks Inspection::Hooks(std::function<std::vector<farm::ScanRange>()> ranges,
                                  std::function<void()> armCountdown) {
    InspectionHooks hooks;
    hooks.deviceCount = [this] { return static_cast<int>(positions_.Size()); };
    hooks.sweep = [this, ranges = std::move(ranges)] { Sweep(ranges ? ranges() : std::vector<farm::ScanRange>{}); };
    hooks.afterPass = [this, arm = std::move(armCountdown)](bool) {
        Report();
        if (arm) arm();
    };
    return hooks;
}

void InspectionCountdown::Arm(int seconds) { left_ = seconds; }

// The count drops before it is reported, so Arm(60) shows 59 on the first tick. When the dialog is
// busy at 0, the count keeps falling below zero and the run starts on the first idle tick. OnTick
// never re-arms itself; that is left to the hook's armCountdown.
InspectionCountdown::Tick InspectionCountdown::OnTick(bool idle) {
    --left_;
    Tick tick;
    tick.progress = Format("%d秒后将对设备进行巡检\n", left_);
    tick.startRun = left_ <= 0 && idle;
    return tick;
}

}  // namespace farm_ops
