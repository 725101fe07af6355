#pragma once
// One function per rigvane-cli subcommand. args holds what follows the subcommand name,
// with the common options already taken out. The return value is the exit code.
#include <string>
#include <vector>

#include "common/cli_options.h"

namespace rigvane_cli {

using Args = std::vector<std::string>;

int CmdClassify(const common::CliCommon& common, const Args& args);
int CmdApi(const common::CliCommon& common, const Args& args);
int CmdSvc(const common::CliCommon& common, const Args& args);
int CmdScan(const common::CliCommon& common, const Args& args);
// The farm operations (cmd_ops.cpp).
int CmdRestart(const common::CliCommon& common, const Args& args);
int CmdReboot(const common::CliCommon& common, const Args& args);
int CmdBlink(const common::CliCommon& common, const Args& args);
int CmdVoltage(const common::CliCommon& common, const Args& args);
int CmdFirstPool(const common::CliCommon& common, const Args& args);
int CmdSafeTemp(const common::CliCommon& common, const Args& args);
int CmdExec(const common::CliCommon& common, const Args& args);
int CmdMinerCmd(const common::CliCommon& common, const Args& args);
int CmdReset(const common::CliCommon& common, const Args& args);
int CmdGetLog(const common::CliCommon& common, const Args& args);
int CmdDeleteName(const common::CliCommon& common, const Args& args);
int CmdDhcp(const common::CliCommon& common, const Args& args);
int CmdStaticIp(const common::CliCommon& common, const Args& args);
int CmdPools(const common::CliCommon& common, const Args& args);
// The inspection and the alert mail (cmd_mail.cpp).
int CmdInspect(const common::CliCommon& common, const Args& args);
int CmdMailTest(const common::CliCommon& common, const Args& args);
int CmdMailSettings(const common::CliCommon& common, const Args& args);
// The list files and the switch walk (cmd_list.cpp, cmd_switch_walk.cpp).
int CmdExport(const common::CliCommon& common, const Args& args);
int CmdImport(const common::CliCommon& common, const Args& args);
int CmdSwitchWalk(const common::CliCommon& common, const Args& args);

}  // namespace rigvane_cli
