#pragma once
// One function per scoutrel-cli subcommand. args holds what follows the subcommand name, with
// the common options already taken out. The return value is the exit code: 0 done, 1 nothing
// answered, 2 usage, 3 the station's sockets could not be set up.
#include <string>
#include <vector>

#include "common/cli_options.h"

namespace scoutrel_cli {

using Args = std::vector<std::string>;

int CmdSearch(const common::CliCommon& common, const Args& args);
int CmdCommand(const common::CliCommon& common, const Args& args);
int CmdTest(const common::CliCommon& common, const Args& args);
int CmdE2Write(const common::CliCommon& common, const Args& args);
int CmdE2Read(const common::CliCommon& common, const Args& args);
int CmdOp(const common::CliCommon& common, const Args& args);
int CmdPoolFiles(const common::CliCommon& common, const Args& args);
int CmdMonitor(const common::CliCommon& common, const Args& args);
int CmdSetIp(const common::CliCommon& common, const Args& args);
int CmdUpgrade(const common::CliCommon& common, const Args& args);

}  // namespace scoutrel_cli
