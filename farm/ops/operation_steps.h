#pragma once
// What each batch operation does to one device: the channel, the request, the time-outs, the
// success test and the log lines. Each step closes its connection before it returns.
#include <string>

#include "farm/core/restart_fallback.h"
#include "farm/ops/operation_env.h"
#include "link/command_service.h"

namespace farm_ops {

enum class StepResult {
    Done,     // sent whole, or answered with success where an answer is awaited
    Failed,   // the device could not be reached or did not succeed
    Refused,  // the inputs were refused for this device; nothing was sent
};

// The fixed command lines of the shell-command operations.
inline constexpr const char* kDeleteNameCommand = "rm /etc/cgminer/name.txt";
inline constexpr const char* kDhcpCommand = "/usr/local/sbin/setnetwork.sh";
inline constexpr const char* kFactoryResetCommand = "sh /usr/local/sbin/restore.sh";

// Request texts bounded by the buffers they are built in (the NUL included).
inline constexpr std::size_t kVoltageRequestBuffer = 200;
inline constexpr std::size_t kApiRequestBuffer = 4096;
// The most a command line may hold: it travels NUL-terminated in the 1024-byte payload.
inline constexpr std::size_t kMaxCommandLine = devlink::kPktDataSize - 1;

// Restart of the miner program or reboot, through the command service or, when that cannot
// be reached, as the JSON command on the API port. chineseOnly writes the Chinese texts in
// either language (the list's context menu and the upgrade campaign).
StepResult RestartStep(const OperationEnv& env, const std::string& ip, farm::RestartKind kind,
                       bool chineseOnly = false);

// Blink through the command service; with AGING non-zero the reply is not awaited.
StepResult BlinkStep(const OperationEnv& env, const std::string& ip);

StepResult SetVoltageStep(const OperationEnv& env, const std::string& ip, const std::string& voltage);
StepResult FirstPoolStep(const OperationEnv& env, const std::string& ip);
StepResult SafeTemperatureStep(const OperationEnv& env, const std::string& ip, const std::string& low,
                               const std::string& high);

// A shell command line through the command service. waitReply false is the DHCP switch,
// whose network restarts before it could answer.
StepResult ExecStep(const OperationEnv& env, const std::string& ip, const std::string& commandLine, bool waitReply);

StepResult MinerCommandStep(const OperationEnv& env, const std::string& ip, const std::string& command,
                            const std::string& argument);
StepResult FactoryResetStep(const OperationEnv& env, const std::string& ip);
StepResult GetLogStep(const OperationEnv& env, const std::string& ip);

// Restart (kind 0) or reboot (kind 1) of one row of the list, on the caller's thread.
void RestartOrRebootDevice(const OperationEnv& env, int row, int kind);

}  // namespace farm_ops
