// rigvane-cli: the farm monitor's core from the command line. Every subcommand is one line of
// this table; its usage is what --help, the subcommand's own errors and README show.

#include "apps/rigvane-cli/commands.h"
#include "frontend/cli_main.h"

namespace {

using farm_ops::OperationKind;
using rigvane_cli::CmdOperation;

// Each entry holds the subcommand word, the handler frontend::RunCli runs for it, and its usage
// text. The per-target operations share one template handler, CmdOperation, instantiated with the
// OperationKind it carries out. Subcommands whose arguments differ from the shared TARGETS form
// (scan, serve, pools, static-ip and the rest) have handlers of their own.
const frontend::CliSubcommand kSubcommands[] = {
    {"scan", rigvane_cli::CmdScan, "scan [RANGE...] [--filter MODEL] [--fast] [--json|--csv|--tsv] [--debug]"},
    {"serve", rigvane_cli::CmdServe, "serve --listen ADDR:PORT [--interval S] [--specified] [RANGE...] [--debug]"},
    {"history", rigvane_cli::CmdHistory,
     "history [--since 24h|7d|DATE] [--ip IP|--mac MAC] [--kind KIND] [--scans|--events] [--json|--csv]"},
    {"classify", rigvane_cli::CmdClassify, "classify FILE.csv [--json|--tsv]"},
    {"api", rigvane_cli::CmdApi, "api IP COMMAND [PARAM] [--style drain16k|drain512|single4k|single1m]"},
    {"svc", rigvane_cli::CmdSvc,
     "svc IP exec CMDLINE | devname | blink | restart | reboot | getlog [--dir DIR] [--max-mib N] [--deadline S]"},
    {"restart", CmdOperation<OperationKind::RestartMiner>, "restart TARGETS"},
    {"reboot", CmdOperation<OperationKind::Reboot>, "reboot TARGETS"},
    {"blink", CmdOperation<OperationKind::Blink>, "blink TARGETS [--passes N]"},
    {"voltage", CmdOperation<OperationKind::SetVoltage>, "voltage VOLTAGE(100mV) TARGETS"},
    {"first-pool", CmdOperation<OperationKind::FirstPool>, "first-pool TARGETS"},
    {"safe-temp", CmdOperation<OperationKind::SafeTemperature>, "safe-temp LOW HIGH TARGETS"},
    {"exec", CmdOperation<OperationKind::SystemCommand>, "exec CMDLINE TARGETS"},
    {"miner-cmd", CmdOperation<OperationKind::MinerCommand>, "miner-cmd COMMAND [--arg ARG] TARGETS"},
    {"reset", CmdOperation<OperationKind::FactoryReset>, "reset TARGETS"},
    {"get-log", CmdOperation<OperationKind::GetLog>, "get-log TARGETS [--dir DIR]"},
    {"delete-name", CmdOperation<OperationKind::DeleteName>, "delete-name TARGETS"},
    {"dhcp", CmdOperation<OperationKind::SetDhcp>, "dhcp TARGETS"},
    {"pools", rigvane_cli::CmdPools, "pools TARGETS [--pool N URL WORKER PASSWORD ip|mac|none]... [--disable N]..."},
    {"static-ip", rigvane_cli::CmdStaticIp,
     "static-ip IP [--mac MAC] [--address A] [--mask M] [--gateway G] [--dns D]"},
    {"export", rigvane_cli::CmdExport, "export LIST.csv OUT.csv [--aging] [--row N]..."},
    {"import", rigvane_cli::CmdImport, "import LIST.csv [--json|--csv]"},
    {"switch-walk", rigvane_cli::CmdSwitchWalk, "switch-walk [SWITCHFILE] [--community C] [--snmp-port N]"},
    {"inspect", rigvane_cli::CmdInspect, "inspect [--once] [RANGE...] [--positions FILE]"},
    {"mail-test", rigvane_cli::CmdMailTest, "mail-test [--to ADDRESS]... [--subject TEXT]"},
    {"mail-settings", rigvane_cli::CmdMailSettings,
     "mail-settings [--host H] [--login L] [--sender-name N] [--sender A] [--reply-to A] [--x-mailer TEXT] "
     "[--password-stdin]"},
    {"upgrade", rigvane_cli::CmdUpgrade, "upgrade FILE (IP... | --range a.b.c.x-y) [--auto] [--debug]"},
    {"package-name", rigvane_cli::CmdPackageName, "package-name FILE"},
    {"serve-package", rigvane_cli::CmdServePackage, "serve-package FILE [--listen ADDR:PORT]"},
};

}  // namespace

// Main only hands the program name, the arguments and the table to frontend::RunCli, and returns
// RunCli's result as the exit status.
int main(int argc, char** argv) { return frontend::RunCli("rigvane-cli", argc, argv, kSubcommands); }
