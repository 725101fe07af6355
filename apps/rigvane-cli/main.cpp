// rigvane-cli: the farm monitor's core from the command line.

#include "apps/rigvane-cli/commands.h"
#include "common/cli_main.h"

namespace {

const common::CliSubcommand kSubcommands[] = {
    {"classify", rigvane_cli::CmdClassify, "classify FILE.csv [--json]   classify an exported device list"},
    {"api", rigvane_cli::CmdApi, "api IP COMMAND [PARAM] [--style drain16k|drain512|single4k]"},
    {"svc", rigvane_cli::CmdSvc, "svc IP exec CMDLINE | devname | blink | restart | reboot | getlog"},
    {"scan", rigvane_cli::CmdScan, "scan [RANGE...] [--filter MODEL] [--json|--csv] [--debug]"},
    {"restart", rigvane_cli::CmdRestart, "restart TARGETS          restart the miner program (TARGETS: IP[=MAC]... | --all a.b.c.x-y)"},
    {"reboot", rigvane_cli::CmdReboot, "reboot TARGETS"},
    {"blink", rigvane_cli::CmdBlink, "blink TARGETS [--passes N]"},
    {"voltage", rigvane_cli::CmdVoltage, "voltage VOLTAGE(100mV) TARGETS"},
    {"first-pool", rigvane_cli::CmdFirstPool, "first-pool TARGETS"},
    {"safe-temp", rigvane_cli::CmdSafeTemp, "safe-temp LOW HIGH TARGETS"},
    {"exec", rigvane_cli::CmdExec, "exec CMDLINE TARGETS"},
    {"miner-cmd", rigvane_cli::CmdMinerCmd, "miner-cmd COMMAND [--arg ARG] TARGETS"},
    {"reset", rigvane_cli::CmdReset, "reset TARGETS            restore factory settings"},
    {"get-log", rigvane_cli::CmdGetLog, "get-log TARGETS [--dir DIR]"},
    {"delete-name", rigvane_cli::CmdDeleteName, "delete-name TARGETS"},
    {"dhcp", rigvane_cli::CmdDhcp, "dhcp TARGETS"},
    {"static-ip", rigvane_cli::CmdStaticIp, "static-ip IP [--mac MAC] [--address A] [--mask M] [--gateway G] [--dns D]"},
    {"inspect", rigvane_cli::CmdInspect, "inspect [--once] [RANGE...] [--positions FILE]   inspect and mail the abnormal devices"},
    {"mail-test", rigvane_cli::CmdMailTest, "mail-test [--to ADDRESS]... [--subject TEXT]"},
    {"mail-settings", rigvane_cli::CmdMailSettings, "mail-settings [--host H] [--login L] ... [--password-stdin]"},
    {"pools", rigvane_cli::CmdPools, "pools TARGETS [--pool N URL WORKER PASSWORD ip|mac|none]... [--disable N]..."},
    {"export", rigvane_cli::CmdExport, "export LIST.csv OUT.csv [--aging] [--row N]...   the list export with serial numbers"},
    {"import", rigvane_cli::CmdImport, "import LIST.csv [--json|--csv]   the list import, classified"},
    {"switch-walk", rigvane_cli::CmdSwitchWalk, "switch-walk [SWITCHFILE] [--community C] [--snmp-port N]"},
};

}  // namespace

int main(int argc, char** argv) { return common::RunCli("rigvane-cli", argc, argv, kSubcommands); }
