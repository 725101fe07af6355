#pragma once
// The functions of rigvane-cli's subcommands; main.cpp's table names each once with its usage.
// args holds what follows the subcommand name, with the common options already taken out. The
// return value is the exit code.
#include <string>
#include <vector>

#include "common/cli_options.h"
#include "farm/ops/operation_kind.h"

namespace rigvane_cli {

using Args = std::vector<std::string>;

int CmdClassify(const common::CliCommon& common, const Args& args);
int CmdApi(const common::CliCommon& common, const Args& args);
int CmdSvc(const common::CliCommon& common, const Args& args);
int CmdScan(const common::CliCommon& common, const Args& args);
// The Prometheus exporter (cmd_serve.cpp).
int CmdServe(const common::CliCommon& common, const Args& args);
int CmdPools(const common::CliCommon& common, const Args& args);
int CmdStaticIp(const common::CliCommon& common, const Args& args);
// The farm history (cmd_history.cpp).
int CmdHistory(const common::CliCommon& common, const Args& args);

// The batch operations of the operation menu, one table entry each (cmd_ops.cpp).
int RunOperation(farm_ops::OperationKind kind, const common::CliCommon& common, const Args& args);
template <farm_ops::OperationKind kKind>
int CmdOperation(const common::CliCommon& common, const Args& args) {
    return RunOperation(kKind, common, args);
}
// The inspection and the alert mail (cmd_mail.cpp).
int CmdInspect(const common::CliCommon& common, const Args& args);
int CmdMailTest(const common::CliCommon& common, const Args& args);
int CmdMailSettings(const common::CliCommon& common, const Args& args);
// The list files and the switch walk (cmd_list.cpp, cmd_switch_walk.cpp).
int CmdExport(const common::CliCommon& common, const Args& args);
int CmdImport(const common::CliCommon& common, const Args& args);
int CmdSwitchWalk(const common::CliCommon& common, const Args& args);
// Firmware packages (cmd_upgrade.cpp).
int CmdUpgrade(const common::CliCommon& common, const Args& args);
int CmdPackageName(const common::CliCommon& common, const Args& args);
// The package file server without the window (cmd_serve_package.cpp).
int CmdServePackage(const common::CliCommon& common, const Args& args);

}  // namespace rigvane_cli
