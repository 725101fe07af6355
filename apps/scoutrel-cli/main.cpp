// scoutrel-cli: the factory test station's core from the command line.

#include "apps/scoutrel-cli/commands.h"
#include "common/cli_main.h"

namespace {

const common::CliSubcommand kSubcommands[] = {
    {"search", scoutrel_cli::CmdSearch, "search [--account TEXT] [--csv|--json]   list the boards that answer"},
    {"cmd", scoutrel_cli::CmdCommand, "cmd MAC|all CODE [ARGS]                  send one command, print its report"},
};

}  // namespace

int main(int argc, char** argv) { return common::RunCli("scoutrel-cli", argc, argv, kSubcommands); }
