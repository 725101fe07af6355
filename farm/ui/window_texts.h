/*
 * Compile-time texts, column widths and command identifiers for the main window. Each BiText holds
 * the Chinese text first and the English second. The menu bar is described as tables of command
 * and text, one per menu, gathered in kMenus. The device list's context menu has a table of its
 * own.
 */
#pragma once
// The texts of Rigvane's main window, Chinese first. The language switch picks one of each
// pair; texts that exist in one language only carry the same text twice.
#include <array>

#include "common/language.h"

namespace farm_ui {

using common::BiText;

// Both slots hold the same text, so the caption does not change with the language.
inline constexpr BiText kWindowCaption{"Rigvane", "Rigvane"};

// Control texts the language switch sets.
inline constexpr BiText kScanText{"开始扫描", "Scan"};
inline constexpr BiText kStopScanText{"停止扫描", "Stop Scanning"};
inline constexpr BiText kSearchText{"搜索设备", "Search Dev"};
inline constexpr BiText kSelectAllText{"全选", "All Select"};
inline constexpr BiText kCountText{"个数", "Number"};
inline constexpr BiText kDeleteText{"删除", "Del"};
inline constexpr BiText kAddText{"添加", "Add"};
inline constexpr BiText kAutoScanText{"自动扫描", "AutoScan"};
inline constexpr BiText kModelText{"型号", "Type"};
inline constexpr BiText kClearColoursText{"测试", "Test"};
inline constexpr BiText kRangeHeader{"IP范围", "IPRange"};
inline constexpr BiText kNoteHeader{"备注", "Note"};
// Widths of the range and note columns, kept next to their header texts.
inline constexpr int kRangeColumnWidth = 145;
inline constexpr int kNoteColumnWidth = 80;

// Count labels as the language switch writes them (the classification words its own).
inline constexpr BiText kTotalLabel{"总数（%d）", "Total(%d)"};
inline constexpr BiText kNormalLabel{"正常（%d）", "Normal(%d)"};
inline constexpr BiText kLowLabel{"算力低（%d）", "Low hashrate(%d)"};
inline constexpr BiText kOfflineLabel{"掉线（%d）", "Offline(%d)"};

// Menu 131.
enum MenuCommand : int {
    kCmdExportAging = 32796,
    kCmdExportList = 32771,
    kCmdImportList = 32772,
    kCmdQuit = 32773,
    kCmdRestart = 32774,
    kCmdReboot = 32784,
    kCmdUpdate = 32776,
    kCmdStaticIp = 32777,
    kCmdDhcp = 32778,
    kCmdSetPool = 32781,
    kCmdSetName = 32783,
    kCmdBlink = 32785,
    kCmdInspection = 32786,
    kCmdVoltage = 32787,
    kCmdFirstPool = 32788,
    kCmdSafeTemp = 32789,
    kCmdSystemCmd = 32791,
    kCmdMinerCmd = 32792,
    kCmdFactoryReset = 32793,
    kCmdGetLog = 32794,
    kCmdDeleteName = 32795,
    kCmdSettings = 32782,
    kCmdAlertMail = 32901,  // the alert mail's account; the program's own addition
    kCmdHistory = 32902,    // the farm history; likewise
    kCmdNewVersion = 32780,
    kCmdAbout = 32779,
};

struct MenuItemText {
    int command;
    BiText text;
};

// A menu as a pointer to its item table plus a hand-written count. The count must equal the
// table's length, or a reader of items stops short or runs past the end.
struct MenuText {
    BiText title;  // after the language switch; the resource's own Chinese titles differ
    const MenuItemText* items;
    int count;
};

inline constexpr MenuItemText kFileItems[] = {
    {kCmdExportAging, {"导出老化结果", "Export Aging Result"}},
    {kCmdExportList, {"导出列表", "Export File"}},
    {kCmdImportList, {"导入列表", "Import File"}},
    {kCmdQuit, {"退出", "Quit"}},
};
inline constexpr MenuItemText kOperationItems[] = {
    {kCmdRestart, {"重启程序", "Restart"}},
    {kCmdReboot, {"重启系统", "Reboot"}},
    {kCmdUpdate, {"升级固件", "Update Machine"}},
    {kCmdStaticIp, {"设置固定IP", "Set Static IP"}},
    {kCmdDhcp, {"设置DHCP", "Set DHCP"}},
    {kCmdSetPool, {"配置矿池", "Set Pool"}},
    {kCmdSetName, {"设置设备标识", "Set Name"}},
    {kCmdBlink, {"闪烁设备", "Blink Device"}},
    {kCmdInspection, {"巡检设备", "Inspection"}},
    {kCmdVoltage, {"设置电压", "Set Voltage"}},
    {kCmdFirstPool, {"获取首个矿池", "Get First Worker"}},
    {kCmdSafeTemp, {"设置安全温度", "Set Safe Temp(°C)"}},
    {kCmdSystemCmd, {"执行系统命令", "Exec System Cmd"}},
    {kCmdMinerCmd, {"执行miner命令", "Exec Miner Cmd"}},
    {kCmdFactoryReset, {"恢复出厂设置", "Restore Machine"}},
    {kCmdGetLog, {"获取日志", "Get Log File"}},
    {kCmdDeleteName, {"删除设备标识", "Delete Name"}},
};
inline constexpr MenuItemText kSettingsItems[] = {
    {kCmdSettings, {"全局设置", "Global Settings"}},
    {kCmdAlertMail, {"报警邮件设置", "Alert Mail Settings"}},
    {kCmdHistory, {"历史记录", "History"}},
};
inline constexpr MenuItemText kAboutItems[] = {
    {kCmdNewVersion, {"获取新版本", "Get new version"}},
    {kCmdAbout, {"关于", "About Us"}},
};

// The four menus in order. The counts 4, 17, 3 and 2 are the lengths of kFileItems,
// kOperationItems, kSettingsItems and kAboutItems; adding an item to a table means raising its
// count here too.
inline constexpr std::array<MenuText, 4> kMenus = {{
    {{"文件", "File"}, kFileItems, 4},
    {{"设备操作", "Operation"}, kOperationItems, 17},
    {{"设置", "Settings"}, kSettingsItems, 3},
    {{"关于", "About"}, kAboutItems, 2},
}};

// Context menu of the device list.
enum RowCommand : int { kRowOpenHomepage = 102, kRowRestart = 103, kRowReboot = 104 };
// Items of the device list's context menu. Their identifiers come from RowCommand, not
// MenuCommand.
inline constexpr MenuItemText kRowMenuItems[] = {
    {kRowOpenHomepage, {"打开主页", "Open Homepage"}},
    {kRowRestart, {"重启程序", "Restart miner"}},
    {kRowReboot, {"重启设备", "Reboot system"}},
};

// Message boxes and log lines of the window.
inline constexpr BiText kComesLater{"该功能将在后续版本中提供。", "This function comes in a later version."};
// Log texts end in CR LF. Those with %s or %d take one argument: the search expression or the
// device count.
inline constexpr BiText kSearchEmpty{"搜索内容为空，请检查!\r\n", "Search content is empty, please check!\r\n"};
inline constexpr BiText kSearchInvalid{"搜索表达式无效：%s\r\n", "Invalid search expression: %s\r\n"};
// These two carry the Chinese text in both slots, so an English run shows them in Chinese as well.
inline constexpr BiText kSearchFound{"已找相关设备!\r\n", "已找相关设备!\r\n"};
inline constexpr BiText kSearchNotFound{"未搜索到该设备!\r\n", "未搜索到该设备!\r\n"};
inline constexpr BiText kSelectedCount{"选择%d个设备\r\n", "%d Devices are selected\r\n"};
inline constexpr BiText kFoundCount{"共扫描到%d个设备\r\n", "%d devices were found\r\n"};
// The message names the section and key the value is read from; that key is the text of
// kDownloadUrlKey below, as kNoHomepageUrl's key is kHomepageUrlKey.
inline constexpr BiText kNoDownloadUrl{"未设置新版本的下载地址（config.ini [COMMON] DOWNLOADURL）\r\n",
                                       "No download address is set (config.ini [COMMON] DOWNLOADURL)\r\n"};
inline constexpr BiText kNoHomepageUrl{"未设置主页地址（config.ini [COMMON] HOMEPAGEURL）\r\n",
                                       "No homepage address is set (config.ini [COMMON] HOMEPAGEURL)\r\n"};
inline constexpr BiText kUdpSocketFailed{"UDP套接字创建失败，请检查！", "UDP套接字创建失败，请检查！"};

// Settings of section COMMON that only the window reads; deployments supply the values.
inline constexpr const char* kDownloadUrlKey = "DOWNLOADURL";
inline constexpr const char* kHomepageUrlKey = "HOMEPAGEURL";

// About box.
inline constexpr BiText kAboutCaption{"About Rigvane", "About Rigvane"};
inline constexpr BiText kAboutNotice{"版权所有 (C) Tarnwell。保留所有权利。",
                                     "Copyright (C) Tarnwell. All rights reserved."};
inline constexpr BiText kAboutLinkText{"访问 Tarnwell 主页", "Visit the Tarnwell homepage"};
inline constexpr BiText kOkText{"确定", "OK"};

}  // namespace farm_ui
