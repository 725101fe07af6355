#pragma once
// The batch operations of the "编辑" menu: one mode per menu command, and what the operation
// dialog shows for each mode (confirmation line, input fields, captions, button texts).
#include <optional>
#include <string>

#include "common/language.h"

namespace farm_ops {

// The number is the mode the menu handler gives the dialog; 11 is not used.
enum class OperationKind : int {
    RestartMiner = 0,
    Reboot = 1,
    Blink = 2,
    Inspect = 3,
    SetVoltage = 4,
    FirstPool = 5,
    SafeTemperature = 6,
    SystemCommand = 7,
    MinerCommand = 8,
    FactoryReset = 9,
    GetLog = 10,
    DeleteName = 12,
    SetDhcp = 13,
};

// Input groups a mode shows; every other input control stays hidden.
enum class OperationInput : unsigned {
    None = 0,
    Voltage = 1,        // label and field of the voltage
    Temperatures = 2,   // label, low field, tilde, high field
    SystemCommand = 4,  // label and field of the shell command (filled from EXECSYSCMD)
    MinerCommand = 8,   // labels and fields of the miner command and its argument
};

struct OperationInfo {
    OperationKind kind;
    int menuCommand;
    common::BiText menuCaption;
    common::BiText confirmation;  // %d = number of target devices
    OperationInput inputs;
};

// Every mode, in mode order.
const OperationInfo* AllOperations(std::size_t& count);
const OperationInfo& Info(OperationKind kind);
std::optional<OperationKind> OperationKindFromMode(int mode);
std::optional<OperationKind> OperationKindFromMenu(int menuCommand);

// The confirmation line when the dialog opens.
std::string ConfirmationText(OperationKind kind, int devices, common::Lang lang);
// The progress line is hidden for the modes that show input fields.
bool ProgressLineVisible(OperationKind kind);
bool ShowsInput(OperationKind kind, OperationInput input);

// Dialog texts.
inline constexpr common::BiText kOperationCaption{"设备操作", "设备操作"};
inline constexpr common::BiText kStartText{"开始", "START"};
inline constexpr common::BiText kStopText{"停止", "STOP"};
inline constexpr common::BiText kQuitText{"退出", "QUIT"};
inline constexpr common::BiText kVoltageCaption{"设置电压为(100mV) :", "Voltage Setting(100mV)"};
inline constexpr common::BiText kTemperatureCaption{"低温~高温范围", "Low~High Temperature"};
inline constexpr const char* kTemperatureSeparator = "~";
inline constexpr common::BiText kSystemCommandCaption{"系统命令:", "System Cmd:"};
inline constexpr common::BiText kMinerCommandCaption{"Miner命令:", "Miner Cmd:"};
inline constexpr common::BiText kArgumentCaption{"参数:", "Arg:"};
inline constexpr const char* kDefaultMinerCommand = "pgaGlobalPllset";
// Quit pressed while a run is going on.
inline constexpr common::BiText kQuitWhileRunning{"请先停止操作再退出", "Please quit after stopping oprating!"};
// Shown on the progress line when the worker cannot be started.
inline constexpr const char* kThreadFailedText = "Failed to create thread！";

}  // namespace farm_ops
