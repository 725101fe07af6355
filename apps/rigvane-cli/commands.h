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

}  // namespace rigvane_cli
