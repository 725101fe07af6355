/*
 * Carries out one operation on one device and maps what happened to a StepResult. Done means
 * success, Failed means the link or the device failed, and Refused means the input was turned down
 * before anything was sent. Each step writes its lines to the Operation or Debug pane through the
 * env, and some steps raise a message box through the Prompter. Restart, blink, exec, factory
 * reset and the log fetch go to the board's service port. Voltage, temperature, first pool and
 * miner commands go to the miner API port. Operator text placed into a JSON request is checked
 * first, and a request that is too long is refused, never cut.
 */
#include "farm/ops/operation_steps.h"

#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "common/ini_profile.h"
#include "farm/ops/first_pool_reply.h"
#include "farm/ops/log_fetch.h"
#include "farm/ops/ops_text.h"
#include "link/miner_api.h"

namespace farm_ops {

namespace {

using common::BiText;

// Fixed connect time-outs for the steps that ignore the TIMEOUT setting, plus receive time-outs
// for blink and miner commands.
constexpr std::chrono::milliseconds kTwoSeconds{2000};
constexpr std::chrono::milliseconds kThreeSeconds{3000};
constexpr std::chrono::milliseconds kBlinkReceive{3000};
constexpr std::chrono::milliseconds kMinerCommandReceive{4000};

// Texts the operator typed are spliced into the JSON template; these lines refuse the ones
// that would change its shape.
constexpr BiText kUnsafeVoltage{"设备%s：电压文字含有双引号、反斜杠或控制字符，未发送\r\n",
                                "%s: the voltage text holds a double quote, a backslash or a control character; "
                                "nothing was sent\r\n"};
constexpr BiText kLongVoltage{"设备%s：电压文字过长，未发送\r\n",
                              "%s: the voltage text is too long; nothing was sent\r\n"};
constexpr BiText kUnsafeMinerCommand{"设备%s：命令或参数含有双引号、反斜杠或控制字符，未发送\r\n",
                                     "%s: the command or its argument holds a double quote, a backslash or a control "
                                     "character; nothing was sent\r\n"};
constexpr BiText kLongMinerCommand{"设备%s：命令和参数过长，未发送\r\n",
                                   "%s: the command and its argument are too long; nothing was sent\r\n"};
// A command line cut to fit would run something other than what was typed.
constexpr BiText kLongCommandLine{"设备%s：命令行超过1023字节，未发送\r\n",
                                  "%s: the command line is longer than 1023 bytes; nothing was sent\r\n"};
constexpr BiText kLogBadAddress{"设备%s：地址不是点分IPv4地址，不写日志文件\r\n",
                                "Dev %s: the address is not a dotted IPv4 address; no log file is written\r\n"};

// Formats a bilingual line with one %s, the device address, in the current language.
std::string Line(const OperationEnv& env, BiText text, const std::string& ip) {
    return Format(env.Pick(text), ip.c_str());
}

}  // namespace

// RestartWithFallback picks the route. Service and Api count as Done only when the whole request
// went out, and Unreachable is always Failed. With chineseOnly set, the texts are Chinese whatever
// the language setting, and two of them drop the exclamation mark.
StepResult RestartStep(const OperationEnv& env, const std::string& ip, farm::RestartKind kind, bool chineseOnly) {
    const common::Lang lang = chineseOnly ? common::Lang::Cn : env.lang();
    const farm::RestartResult result =
        farm::RestartWithFallback(ip, kind, env.SettingTimeout(), env.ports, env.report());
    switch (result.route) {
        case farm::RestartRoute::Service:
            if (result.sentWhole) {
                env.Debug(BiText{"发送命令成功\r\n", "Sending command success!\r\n"}.in(lang));
                return StepResult::Done;
            }
            env.Debug(BiText{"发送命令失败\r\n", "Sending command failed!\r\n"}.in(lang));
            return StepResult::Failed;
        case farm::RestartRoute::Api:
            // The Api route logs the request it sent before judging it, so the Exec cmd line
            // appears even when sending failed.
            env.Debug(Format(BiText{"执行命令:%s\r\n", "Exec cmd:%s\r\n"}.in(lang), result.apiRequest.c_str()));
            if (result.sentWhole) return StepResult::Done;
            env.Debug(chineseOnly ? "发送命令失败\r\n"
                                  : BiText{"发送命令失败!\r\n", "Sending command failed!\r\n"}.in(lang));
            return StepResult::Failed;
        case farm::RestartRoute::Unreachable:
            env.Debug(chineseOnly
                          ? Format("连接设备%s超时\r\n", ip.c_str())
                          : Format(BiText{"连接设备%s超时!\r\n", "%s connection timeout!\r\n"}.in(lang), ip.c_str()));
            return StepResult::Failed;
    }
    return StepResult::Failed;
}

// With AGING set no reply is awaited, so Sent is the success case. Otherwise the board has
// kBlinkReceive to answer, and only a reply that reports success is Done. The connect uses the
// TIMEOUT setting.
StepResult BlinkStep(const OperationEnv& env, const std::string& ip) {
    const bool aging = env.config.Get(farm::IntSetting::Aging) != 0;
    devlink::SvcRequest request =
        devlink::MakeSvcRequest(ip, devlink::SVC_BLINK, {}, env.SettingTimeout(), env.ports.svc);
    request.wantReply = !aging;
    request.receiveTimeout = kBlinkReceive;
    const devlink::SvcResult result = devlink::SendSvcRequest(request, env.report());
    switch (result.outcome) {
        case devlink::SvcOutcome::NotConnected:
            env.Debug(Line(env, {"连接设备%s失败，请检查!\r\n", "%s connection timeout please check it!\r\n"}, ip),
                      true);
            return StepResult::Failed;
        case devlink::SvcOutcome::SendFailed:
            // Nothing went out whole, so the device is not said to blink.
            env.Debug(
                Line(env, {"向设备%s发送请求失败，请检查\r\n", "Failed to send request to %s，please check it!\r\n"},
                     ip),
                true);
            return StepResult::Failed;
        case devlink::SvcOutcome::Sent:
            env.Operation(Line(env, {"设备%s闪烁\r\n", "%s starts to blink!\r\n"}, ip));
            return StepResult::Done;
        case devlink::SvcOutcome::NoReply:
            env.Debug(Line(env, {"设备%s闪烁失败,请检查！\r\n", "Failed to blink %s ，please check it!\r\n"}, ip),
                      true);
            return StepResult::Failed;
        case devlink::SvcOutcome::Reply:
            if (result.success) {
                env.Operation(Line(env, {"设备%s闪烁成功\r\n", "Success to blink %s!\r\n"}, ip));
                return StepResult::Done;
            }
            env.Operation(Line(env, {"设备%s闪烁失败!\r\n", "Failed to blink %s!\r\n"}, ip), true);
            return StepResult::Failed;
    }
    return StepResult::Failed;
}

// Every check runs before connecting, in this order: empty text, characters that would break the
// JSON, then the length of the built request against kVoltageRequestBuffer. Any of them refuses
// the device without touching the network.
StepResult SetVoltageStep(const OperationEnv& env, const std::string& ip, const std::string& voltage) {
    if (voltage.empty()) {
        env.Operation(env.Pick({"没有设置电压！\r\n", "Valtage not set up！\r\n"}));
        return StepResult::Refused;
    }
    if (!JsonSafeText(voltage)) {
        env.Operation(Line(env, kUnsafeVoltage, ip), true);
        return StepResult::Refused;
    }
    const std::string request = devlink::ApiRequest("pgasetvoltage", voltage);
    if (request.size() >= kVoltageRequestBuffer) {
        env.Operation(Line(env, kLongVoltage, ip), true);
        return StepResult::Refused;
    }
    env.Debug(Format("Exec:%s\r\n", request.c_str()));

    common::UniqueFd fd;
    if (devlink::Stream_Connect(fd, ip, env.ports.api, env.SettingTimeout(), env.ports.svc, env.report()) != 0) {
        env.Debug(Format("%s connection timeout\r\n", ip.c_str()));
        return StepResult::Failed;
    }
    // If the send time-out cannot be set, the step fails before anything is sent.
    if (!devlink::SetSendTimeout(fd.get(), devlink::kSendTimeout)) {
        env.Debug(Format("%s:failed to set up sockopt\r\n", ip.c_str()));
        return StepResult::Failed;
    }
    // Success means the whole request went out. No reply is read, so the Operation line reports
    // the value as sent, not as confirmed by the board.
    const long sent = devlink::Stream_Send(fd.get(), request.data(), request.size(), env.report());
    if (sent != static_cast<long>(request.size())) {
        env.Debug(env.Pick({"发送命令失败\r\n", "Failed to send cmd\r\n"}));
        return StepResult::Failed;
    }
    env.Operation(Format(env.Pick({"电压已设置为%s\r\n", "The Voltage is %s now\r\n"}), voltage.c_str()));
    return StepResult::Done;
}

// Uses a fixed 2-second connect instead of TIMEOUT. Each ApiError gets its own Debug line, and a
// parsed reply from which FirstPoolLines gets nothing also fails.
StepResult FirstPoolStep(const OperationEnv& env, const std::string& ip) {
    devlink::ApiExchange exchange;
    exchange.ip = ip;
    exchange.port = env.ports.api;
    exchange.connectTimeout = kTwoSeconds;
    exchange.request = devlink::ApiRequest("pools");
    exchange.style = devlink::ReadStyle::Single4K;
    const devlink::ApiReply reply = devlink::ExchangeApi(exchange, env.report());
    switch (reply.error) {
        case devlink::ApiError::ConnectFailed:
            env.Debug("Function Stream_Connect() failed\r\n");
            return StepResult::Failed;
        case devlink::ApiError::SendFailed:
            env.Debug("Cmd sending failure\r\n");
            return StepResult::Failed;
        case devlink::ApiError::NothingReceived:
            env.Debug("recv() failure!\r\n");
            return StepResult::Failed;
        case devlink::ApiError::NotJson:
            env.Debug("Function parse() failed！\r\n");
            return StepResult::Failed;
        case devlink::ApiError::NoStatus:
            env.Debug("Failed to analyse the data on the device！\r\n");
            return StepResult::Failed;
        case devlink::ApiError::None:
            break;
    }
    const auto lines = FirstPoolLines(reply.json, ip);
    if (!lines) {
        env.Debug("Failed to analyse the received data on the device！\r\n");
        return StepResult::Failed;
    }
    for (const std::string& line : *lines) env.Operation(line);
    return StepResult::Done;
}

// Both fields must be non-empty before anything else. The connection is opened before the values
// are compared. If low is above high, a message box is raised for each device that connected, and
// that device is refused. Equal values are accepted.
StepResult SafeTemperatureStep(const OperationEnv& env, const std::string& ip, const std::string& lowText,
                               const std::string& highText) {
    if (lowText.empty() || highText.empty()) {
        env.Operation("Temperature not set up!\r\n");
        return StepResult::Refused;
    }
    common::UniqueFd fd;
    if (devlink::Stream_Connect(fd, ip, env.ports.api, kTwoSeconds, env.ports.svc, env.report()) != 0) {
        env.Debug("Function Stream_Connect() connection failure!\r\n");
        return StepResult::Failed;
    }
    const long long low = common::LeadingInt(lowText);
    const long long high = common::LeadingInt(highText);
    if (low > high) {
        env.prompter.Inform(env.Pick({"低温大于高温请重设", "The lowest temperature is too high,please reset it!"}));
        return StepResult::Refused;
    }
    // Values are clamped to 32-bit int before formatting, so a parsed 99999999999 is sent and
    // logged as 2147483647.
    const int lowValue = static_cast<int>(std::clamp<long long>(low, INT32_MIN, INT32_MAX));
    const int highValue = static_cast<int>(std::clamp<long long>(high, INT32_MIN, INT32_MAX));
    const std::string request =
        Format("{\"parameter\": \"%d,%d\", \"command\": \"pgasetwarnsafe\"}", lowValue, highValue);
    const long sent = devlink::Stream_Send(fd.get(), request.data(), request.size(), env.report());
    if (sent != static_cast<long>(request.size())) {
        env.Debug("Cmd sending failure\r\n");
        return StepResult::Failed;
    }
    env.Operation(Format("The safe temperature is %d ~ %d ℃ now\r\n", lowValue, highValue));
    return StepResult::Done;
}

// An empty command line, or one longer than kMaxCommandLine, is refused before connecting. When
// waitReply is false, Sent is the success case. When true, only a successful reply is Done, and
// its data text is logged. DeleteName waits for a reply; SetDhcp does not.
StepResult ExecStep(const OperationEnv& env, const std::string& ip, const std::string& commandLine, bool waitReply) {
    if (commandLine.empty()) {
        env.Operation("No cmd setting up!\r\n");
        return StepResult::Refused;
    }
    if (commandLine.size() > kMaxCommandLine) {
        env.Operation(Line(env, kLongCommandLine, ip), true);
        return StepResult::Refused;
    }
    devlink::SvcRequest request =
        devlink::MakeSvcRequest(ip, devlink::SVC_EXEC, commandLine, kTwoSeconds, env.ports.svc);
    request.wantReply = waitReply;
    const devlink::SvcResult result = devlink::SendSvcRequest(request, env.report());
    switch (result.outcome) {
        case devlink::SvcOutcome::NotConnected:
            env.Debug(Format("%s connection failed，please check it\r\n", ip.c_str()), true);
            return StepResult::Failed;
        case devlink::SvcOutcome::SendFailed:
            env.Debug(Format("%s: function Stream_Send() failure\n", ip.c_str()), true);
            return StepResult::Failed;
        case devlink::SvcOutcome::Sent:
            // Only the English line names the command; the Chinese one gives just the address.
            if (env.lang() == common::Lang::En) {
                env.Operation(Format("%s succdeded send cmd %s\r\n", ip.c_str(), commandLine.c_str()));
            } else {
                env.Operation(Format("%s 发送命令成功\r\n", ip.c_str()));
            }
            return StepResult::Done;
        case devlink::SvcOutcome::NoReply:
            env.Operation(Format("%s: function Stream_Recv() failure\r\n", ip.c_str()), true);
            return StepResult::Failed;
        case devlink::SvcOutcome::Reply:
            if (result.success) {
                env.Operation(
                    Format("%s:succdeded to exec cmd \r\n%s\r\n", ip.c_str(), result.reply.DataText().c_str()));
                return StepResult::Done;
            }
            env.Operation(Format("%s:failed to exec cmd\r\n", ip.c_str()), true);
            return StepResult::Failed;
    }
    return StepResult::Failed;
}

// Refusals come in this order: empty command, static-IP command while the table has more than one
// row, chgAlgorithm without an argument, unsafe characters, then request length. The first three
// raise a message box and the last two write an Operation line. Each device is checked again, so a
// refusal repeats for every target.
StepResult MinerCommandStep(const OperationEnv& env, const std::string& ip, const std::string& command,
                            const std::string& argument) {
    if (command.empty()) {
        env.prompter.Inform(env.Pick({"命令不能为空！", "No cmd input!！"}));
        return StepResult::Refused;
    }
    // Every row counts, not only the targets: one static address on two devices is a clash.
    if (command == "pgasetstaticipparam" && env.table.RowCount() > 1) {
        env.prompter.Inform(
            env.Pick({"多个设备不能设置为相同的IP！", "The same IP on different devices is not allowed！"}));
        return StepResult::Refused;
    }
    // Matched ignoring case, unlike the exact match of pgasetstaticipparam above.
    if (EqualsNoCase(command, "chgAlgorithm") && argument.empty()) {
        env.prompter.Inform(
            env.Pick({"切换挖矿算法必须带参数【0 Dcr 1 Sia 2 Hsr】", "Must have a argument【0 Dcr 1 Sia 2 Hsr】"}));
        return StepResult::Refused;
    }
    if (!JsonSafeText(command) || !JsonSafeText(argument)) {
        env.Operation(Line(env, kUnsafeMinerCommand, ip), true);
        return StepResult::Refused;
    }
    devlink::ApiExchange exchange;
    exchange.ip = ip;
    exchange.port = env.ports.api;
    // Fixed 3-second connect and 4-second receive, independent of TIMEOUT.
    exchange.connectTimeout = kThreeSeconds;
    exchange.request = devlink::ApiRequest(command, argument);
    exchange.style = devlink::ReadStyle::Single4K;
    exchange.receiveTimeout = kMinerCommandReceive;
    // The length is checked on the built request, so the JSON wrapping counts against
    // kApiRequestBuffer too.
    if (exchange.request.size() >= kApiRequestBuffer) {
        env.Operation(Line(env, kLongMinerCommand, ip), true);
        return StepResult::Refused;
    }
    const devlink::ApiReply reply = devlink::ExchangeApi(exchange, env.report());
    switch (reply.error) {
        case devlink::ApiError::ConnectFailed:
            env.Debug(Format("%s Stream_Connect() failure please check it\r\n", ip.c_str()), true);
            return StepResult::Failed;
        case devlink::ApiError::SendFailed:
            env.Debug(Format("向设备%s发送请求失败，请检查\r\n", ip.c_str()), true);
            return StepResult::Failed;
        case devlink::ApiError::NothingReceived:
            env.Operation(Format("设备%s执行命令失败，请检查\r\n", ip.c_str()), true);
            return StepResult::Failed;
        // NotJson and NoStatus go on to Done, just like a clean reply.
        case devlink::ApiError::NotJson:
        case devlink::ApiError::NoStatus:
        case devlink::ApiError::None:
            break;
    }
    // The reply is shown as it came, whatever it holds.
    env.Operation(reply.text, true);
    env.Operation("\r\n");
    return StepResult::Done;
}

// The reset command goes out without waiting for a reply. Every outcome other than NotConnected
// and SendFailed counts as Done and tells the operator to search again after a while.
StepResult FactoryResetStep(const OperationEnv& env, const std::string& ip) {
    devlink::SvcRequest request =
        devlink::MakeSvcRequest(ip, devlink::SVC_EXEC, kFactoryResetCommand, kTwoSeconds, env.ports.svc);
    request.wantReply = false;
    const devlink::SvcResult result = devlink::SendSvcRequest(request, env.report());
    switch (result.outcome) {
        case devlink::SvcOutcome::NotConnected:
            env.Debug(Format("连接设备%s失败，请检查\r\n", ip.c_str()), true);
            return StepResult::Failed;
        case devlink::SvcOutcome::SendFailed:
            env.Operation(Format("向设备%s发送请求失败，请检查\r\n", ip.c_str()), true);
            return StepResult::Failed;
        default:
            env.Operation(Format("向设备%s发送恢复出厂设置成功，稍等后重新搜索\r\n", ip.c_str()));
            return StepResult::Done;
    }
}

// A board may announce any length and send at any pace: the fetch has a cap and a deadline.
constexpr common::BiText kLogTooLong{"设备%s 日志长度%u超过上限，不获取\r\n",
                                     "Dev %s log length %u is beyond the limit, not fetched\r\n"};
constexpr common::BiText kLogCutShort{"设备%s 日志获取中断：%s\r\n", "Dev %s log fetch cut short: %s\r\n"};

// The run flag goes to the fetch so that Stop can end a long download. The first five outcomes
// return at once with their own line. The rest first log the announced length, then the specific
// failure, if any.
StepResult GetLogStep(const OperationEnv& env, const std::string& ip) {
    LogFetchLimits limits;
    limits.run = env.run;
    const LogFetchResult result = FetchLog(ip, env.logFolder, kTwoSeconds, env.ports.svc, env.report(), limits);
    switch (result.outcome) {
        // A non-IPv4 address counts as Refused rather than Failed.
        case LogFetchOutcome::BadAddress:
            env.Operation(Line(env, kLogBadAddress, ip), true);
            return StepResult::Refused;
        case LogFetchOutcome::NotConnected:
            env.Debug(Format("DEV %s connection failed,please check it\r\n", ip.c_str()), true);
            return StepResult::Failed;
        case LogFetchOutcome::SendFailed:
            env.Debug(Format("Failed to send request to %s,please check it\r\n", ip.c_str()), true);
            return StepResult::Failed;
        case LogFetchOutcome::NoLog:
            env.Operation(Format("Dev %s can't get the log!\r\n", ip.c_str()), true);
            return StepResult::Failed;
        case LogFetchOutcome::TooLong:
            env.Operation(Format(env.Pick(kLogTooLong), ip.c_str(), result.length), true);
            return StepResult::Failed;
        case LogFetchOutcome::FileFailed:
        case LogFetchOutcome::ReceiveFailed:
        case LogFetchOutcome::TimedOut:
        case LogFetchOutcome::Stopped:
        case LogFetchOutcome::Done:
            break;
    }
    env.Operation(Format(env.Pick({"设备%s 准备获取日志，长度为%u\r\n", "Dev %s get the log,length:%u\r\n"}),
                         ip.c_str(), result.length),
                  true);
    if (result.outcome == LogFetchOutcome::FileFailed) {
        env.Operation("Function fopen() failure!\r\n", true);
        return StepResult::Failed;
    }
    if (result.outcome == LogFetchOutcome::ReceiveFailed) {
        env.Operation("Function recv() data failure\r\n", true);
        return StepResult::Failed;
    }
    // Time-out and Stop share one line that names the outcome. Both count as Failed.
    if (result.outcome == LogFetchOutcome::TimedOut || result.outcome == LogFetchOutcome::Stopped) {
        env.Operation(Format(env.Pick(kLogCutShort), ip.c_str(), LogFetchOutcomeName(result.outcome)), true);
        return StepResult::Failed;
    }
    return StepResult::Done;
}

// Reads the row's address when called and always uses the Chinese texts. Kind 0 restarts the miner
// and any other value reboots. The StepResult is not returned.
void RestartOrRebootDevice(const OperationEnv& env, int row, int kind) {
    const std::string ip = env.table.Cell(row, farm::kColIp);
    RestartStep(env, ip, kind == 0 ? farm::RestartKind::Restart : farm::RestartKind::Reboot, true);
}

}  // namespace farm_ops
