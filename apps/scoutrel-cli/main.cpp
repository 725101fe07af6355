// scoutrel-cli: the factory test station's core from the command line.

#include "apps/scoutrel-cli/commands.h"
#include "frontend/cli_main.h"

namespace {

// The table handed to RunCli. Each row holds the name typed after scoutrel-cli, the function that
// receives the remaining arguments and its usage line. The order of the rows is the order in which
// those usage lines are listed.
const frontend::CliSubcommand kSubcommands[] = {
    {"search", scoutrel_cli::CmdSearch, "search [--account TEXT] [--csv|--json]   list the boards that answer"},
    {"cmd", scoutrel_cli::CmdCommand, "cmd MAC|all CODE [ARGS]                  send one command, print its report"},
    {"test", scoutrel_cli::CmdTest, "test uart|led|mini|rk|board [MAC|all]    run a board or port test"},
    {"e2-write", scoutrel_cli::CmdE2Write,
     "e2-write QR BARCODE [--mac MAC]          write the serial code, read it back"},
    {"e2-read", scoutrel_cli::CmdE2Read, "e2-read [--mac MAC] [--expect TEXT]      read the serial code"},
    {"op", scoutrel_cli::CmdOp,
     "op miner-cmd|first-pool|safe-temp|hashrate|pools ... (MAC|all)   miner-API operations, pools"},
    {"pool-files", scoutrel_cli::CmdPoolFiles, "pool-files TEMPLATE OUTDIR               write cgminer.conf0..119.xtc"},
    {"monitor", scoutrel_cli::CmdMonitor,
     "monitor [--interval S]                   watch the listed boards, print alerts"},
    {"set-ip", scoutrel_cli::CmdSetIp, "set-ip MAC (--dhcp | --address A --mask M --gateway G) [--dns D] [--user U]"},
    {"upgrade", scoutrel_cli::CmdUpgrade, "upgrade FILE (MAC...|all)                upgrade boards from a package"},
};

}  // namespace

// main does no parsing of its own; it returns RunCli's result as the process exit code.
int main(int argc, char** argv) { return frontend::RunCli("scoutrel-cli", argc, argv, kSubcommands); }
