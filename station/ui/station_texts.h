/*
 * Holds the station window's fixed texts. Captions are BiText pairs, Chinese first and English
 * second. Messages and field start values are single const char* strings with no English half.
 * Everything is inline constexpr, so every file that includes this shares one definition and
 * nothing is built at run time.
 */
#pragma once
// The station window's captions in both languages. A control without an English caption
// shows its Chinese one in both.
#include "common/language.h"

namespace station_ui {

using common::BiText;

inline constexpr BiText kSearchText{"搜索设备", "Search"};
// Here the English half repeats the Chinese text. Writing English into the second half changes
// only what the English language shows.
inline constexpr BiText kSearchAccountText{"固定账号搜索", "固定账号搜索"};
inline constexpr BiText kUartTestText{"测试串口", "测试串口"};
inline constexpr BiText kLedTestText{"LED灯测试", "LED灯测试"};
inline constexpr BiText kMiniTestText{"开始Mini测试", "Begin Mini Test"};
inline constexpr BiText kBoardTestText{"单板连通测试", "单板连通测试"};
inline constexpr BiText kRkTestText{"RK控制板测试", "RK控制板测试"};
inline constexpr BiText kQrText{"二维码", "QR Code"};
inline constexpr BiText kBarcodeText{"一维码", "One-D Code"};
inline constexpr BiText kWriteE2Text{"写E2", "WriteE2"};
inline constexpr BiText kReadE2Text{"读E2", "ReadE2"};
inline constexpr BiText kEraseE2Text{"擦除E2", "擦除E2"};
inline constexpr BiText kExecText{"执行系统命令", "Execute System Cmd"};
inline constexpr BiText kRestartText{"重启矿机程序", "Restart Mining Process"};
inline constexpr BiText kRebootText{"重启系统", "Restart System"};
inline constexpr BiText kBlinkText{"闪烁矿机", "Flash Machine"};
inline constexpr BiText kPoolText{"设置矿池", "Set Mine Pool"};
inline constexpr BiText kFirstMinerText{"获取首个矿工", "Get First Miner"};
inline constexpr BiText kHashrateText{"获取算力", "Get Hashrate"};
inline constexpr BiText kTempText{"设置温度", "Set Temperature"};
inline constexpr BiText kLoTempText{"低温", "LoTemp"};
inline constexpr BiText kHiTempText{"高温", "HiTemp"};
inline constexpr BiText kMinerCmdText{"执行挖矿命令", "Execute Miner Cmd"};
inline constexpr BiText kCommandText{"命令", "Command"};
inline constexpr BiText kParameterText{"参数", "Parameter"};
inline constexpr BiText kSetIpText{"设置IP", "Set IP"};
inline constexpr BiText kSelectPackText{"选择升级包", "Select Update Pack"};
inline constexpr BiText kUpdateSelectedText{"升级所选设备", "Update Selected Dev"};
inline constexpr BiText kUpdateAllText{"升级所有设备", "Update All Devs"};

// In Qt menu text, "(&A)" marks A as the keyboard accelerator. The ampersand itself is not
// displayed.
inline constexpr const char* kAboutEntry = "关于 Scoutrel(&A)...";
// There are exactly five labels, indexed 0 to 4 for the first to fifth serial port. Index 5 would
// read past the array, so a sixth port needs a longer array.
inline constexpr const char* kPortLabels[5] = {"串口1", "串口2", "串口3", "串口4", "串口5"};

// Start values of the fields.
inline constexpr const char* kQrStart = "RQZ015554400147";
inline constexpr const char* kBarcodeStart = "TNBNEUL7011BIN40325-94";
// The low and high temperature fields start with different values, the low one below the high one.
inline constexpr const char* kLoTempStart = "67";
inline constexpr const char* kHiTempStart = "72";

// Messages of the tests.
inline constexpr const char* kSelectOneToTest = "请在设备列表中选择一个设备再进行测试";
inline constexpr const char* kManySelected = "已选中多个设备，当前不支持！";
// This is the only test message here written in English rather than Chinese.
inline constexpr const char* kNoMac = "No macaddr cat reboot";
inline constexpr const char* kAskAllMini = "确认要测试局域网内所有Mini设备？";
inline constexpr const char* kAskAllRk = "确认要测试局域网内所有RK控制板？";
// This differs from kSelectOneToTest: it asks for a selection without requiring a single device.
inline constexpr const char* kSelectBoardToTest = "请选中要进行测试的设备！";
inline constexpr const char* kBoardMacEmpty = "所选设备Mac地址为空请检查";
inline constexpr const char* kLedTimeout = "LED灯测试失败，重新搜索设备确认设备是否仍在线！";
inline constexpr const char* kUartTimeout = "串口测试失败，重新搜索设备确认设备是否仍在线！";
inline constexpr const char* kAccountEmpty = "请输入终端账号";

// The upgrade buttons and the address setting.
inline constexpr BiText kStopUpgrade{"终止升级", "Stop Update"};
inline constexpr const char* kChoosePackageFirst = "请先选择升级文件！";
inline constexpr const char* kSelectDevices = "请在设备列表中选择设备！";
inline constexpr const char* kListEmpty = "设备列表为空，请重新搜索设备！";
inline constexpr const char* kAskUpgradeAll = "确认升级所有设备？";
inline constexpr const char* kAskStopUpgrade = "停止当前升级流程？";
inline constexpr const char* kSelectOneDevice = "请在设备列表中选择一个设备！";
// What replaces the upgrade-all caption when an EEPROM operation cannot be started.
inline constexpr const char* kWriteThreadFailed = "创建写E2线程失败！";
// It pairs with kWriteThreadFailed, one message for each EEPROM operation that starts a thread:
// write and erase. There is none for read.
inline constexpr const char* kEraseThreadFailed = "创建擦除E2线程失败！";

// The About box: ownership line and the maker's address, a deployment's to fill in.
inline constexpr BiText kAboutOwnership{"版权所有 (C) 矿机制造商。保留所有权利。",
                                        "Copyright (C) the miner maker. All rights reserved."};
inline constexpr const char* kMakerUrl = "https://example.invalid/";

}  // namespace station_ui
