/*
 * Holds the fixed table of batch operations, one row per mode in mode order. Each row pairs a mode
 * with its menu command, its bilingual menu caption, its confirmation template and its mask of
 * input groups. Every lookup walks the table linearly, by mode, by menu command or by kind.
 * ConfirmationText fills the chosen language's template with the device count, so Reboot with 3
 * devices gives the line for 3 machines.
 */
#include "farm/ops/operation_kind.h"

#include <array>

#include "farm/ops/ops_text.h"

namespace farm_ops {

namespace {

constexpr OperationInput kNone = OperationInput::None;

// The size 13 must match the row count, because mode 11 has no row. Only SetVoltage,
// SafeTemperature, SystemCommand and MinerCommand carry an input group.
constexpr std::array<OperationInfo, 13> kOperations = {{
    {OperationKind::RestartMiner,
     32774,
     {"重启程序", "Restart"},
     {"将要对%d个设备重启Miner", "%d Machine's system will be restarted,are you sure?"},
     kNone},
    {OperationKind::Reboot,
     32784,
     {"重启系统", "Reboot"},
     {"将要对%d个设备重启系统", "%d Machine(s) will be rebooted,are you sure?"},
     kNone},
    {OperationKind::Blink,
     32785,
     {"闪烁设备", "Blink Device"},
     {"将要对%d个设备进行闪烁", "%d Machine(s) will be blinked,are you sure?"},
     kNone},
    {OperationKind::Inspect,
     32786,
     {"巡检设备", "Inspection"},
     {"将要对%d个设备进行巡检", " %d Machine(s) will be checked,are you sure?"},
     kNone},
    {OperationKind::SetVoltage,
     32787,
     {"设置电压", "Set Voltage"},
     {"将要对%d个设备设置电压", "%d Machine's voltage will be set up,are you sure?"},
     OperationInput::Voltage},
    {OperationKind::FirstPool,
     32788,
     {"获取首个矿池", "Get First Worker"},
     {"将要对%d个设备获取首个矿工", "%d Machine's worker of current pool will be shown,are you sure?"},
     kNone},
    {OperationKind::SafeTemperature,
     32789,
     {"设置安全温度", "Set Safe Temp(°C)"},
     {"将要对%d个设备进行温度设置", "%d Machine's temperature will be set up,are you sure?"},
     OperationInput::Temperatures},
    {OperationKind::SystemCommand,
     32791,
     {"执行系统命令", "Exec System Cmd"},
     {"将要对%d个设备执行系统命令", "This command will be executed  in %d Machine's system ,are you sure?"},
     OperationInput::SystemCommand},
    {OperationKind::MinerCommand,
     32792,
     {"执行miner命令", "Exec Miner Cmd"},
     {"将要对%d个设备执行miner命令", "This command will be executed on %d Machine(s) ,are you sure?"},
     OperationInput::MinerCommand},
    {OperationKind::FactoryReset,
     32793,
     {"恢复出厂设置", "Restore Machine"},
     {"将要对%d个设备恢复出厂设置", "%d Machine(s) will be restored to factory settings,are you sure?"},
     kNone},
    {OperationKind::GetLog,
     32794,
     {"获取日志", "Get Log File"},
     {"将要对%d个设备获取日志", "You are to get %d Machine's log file,are you sure?"},
     kNone},
    {OperationKind::DeleteName,
     32795,
     {"删除设备标识", "Delete Name"},
     {"将要删除%d个设备设备标识", "Will delete the name of %d devices"},
     kNone},
    {OperationKind::SetDhcp,
     32778,
     {"设置DHCP", "Set DHCP"},
     {"将要对%d个设备设置DHCP", "Will set %d devices to DHCP"},
     kNone},
}};

}  // namespace

// Writes the table's length into count and returns its first row. The table has static storage, so
// the pointer stays valid.
const OperationInfo* AllOperations(std::size_t& count) {
    count = kOperations.size();
    return kOperations.data();
}

// An unknown kind falls back to the first row, RestartMiner, so a row is always returned.
const OperationInfo& Info(OperationKind kind) {
    for (const auto& info : kOperations) {
        if (info.kind == kind) return info;
    }
    return kOperations[0];
}

// Mode 11, or any number not in the table, gives nullopt.
std::optional<OperationKind> OperationKindFromMode(int mode) {
    for (const auto& info : kOperations) {
        if (static_cast<int>(info.kind) == mode) return info.kind;
    }
    return std::nullopt;
}

std::optional<OperationKind> OperationKindFromMenu(int menuCommand) {
    for (const auto& info : kOperations) {
        if (info.menuCommand == menuCommand) return info.kind;
    }
    return std::nullopt;
}

std::string ConfirmationText(OperationKind kind, int devices, common::Lang lang) {
    return Format(Info(kind).confirmation.in(lang), devices);
}

// True only for modes with no input group, so the progress line and the input fields are never
// shown together.
bool ProgressLineVisible(OperationKind kind) { return Info(kind).inputs == OperationInput::None; }

// Tests the input's bit in the mode's mask. None is zero, so asking about None is always false.
bool ShowsInput(OperationKind kind, OperationInput input) {
    return (static_cast<unsigned>(Info(kind).inputs) & static_cast<unsigned>(input)) != 0;
}

}  // namespace farm_ops
