// rigvane-cli: the farm monitor's core from the command line.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "apps/rigvane-cli/commands.h"

namespace {

struct Subcommand {
    const char* name;
    int (*run)(const common::CliCommon&, const rigvane_cli::Args&);
    const char* usage;
};

const Subcommand kSubcommands[] = {
    {"classify", rigvane_cli::CmdClassify, "classify FILE.csv [--json]   classify an exported device list"},
    {"api", rigvane_cli::CmdApi, "api IP COMMAND [PARAM] [--style drain16k|drain512|single4k]"},
    {"svc", rigvane_cli::CmdSvc, "svc IP exec CMDLINE | devname | blink | restart | reboot | getlog"},
    {"scan", rigvane_cli::CmdScan, "scan [RANGE...] [--filter MODEL] [--json|--csv] [--debug]"},
};

void Usage(std::FILE* out) {
    std::fprintf(out, "usage: rigvane-cli [common options] SUBCOMMAND ...\n\nsubcommands:\n");
    for (const auto& s : kSubcommands) std::fprintf(out, "  %s\n", s.usage);
    std::fprintf(out, "\n%s", common::kCommonOptionsHelp);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    common::CliCommon opts;
    std::string error;
    if (!common::TakeCommonOptions(args, opts, error)) {
        std::fprintf(stderr, "rigvane-cli: %s\n", error.c_str());
        return 2;
    }
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        Usage(args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    for (const auto& s : kSubcommands) {
        if (args[0] == s.name) {
            return s.run(opts, rigvane_cli::Args(args.begin() + 1, args.end()));
        }
    }
    std::fprintf(stderr, "rigvane-cli: unknown subcommand '%s'\n", args[0].c_str());
    Usage(stderr);
    return 2;
}
