// scoutrel-cli: the factory test station's core from the command line.
#include <cstdio>
#include <string>
#include <vector>

#include "apps/scoutrel-cli/commands.h"

namespace {

struct Subcommand {
    const char* name;
    int (*run)(const common::CliCommon&, const scoutrel_cli::Args&);
    const char* usage;
};

const Subcommand kSubcommands[] = {
    {"search", scoutrel_cli::CmdSearch, "search [--account TEXT] [--csv|--json]   list the boards that answer"},
    {"cmd", scoutrel_cli::CmdCommand, "cmd MAC|all CODE [ARGS]                  send one command, print its report"},
};

void Usage(std::FILE* out) {
    std::fprintf(out, "usage: scoutrel-cli [common options] SUBCOMMAND ...\n\nsubcommands:\n");
    for (const auto& s : kSubcommands) std::fprintf(out, "  %s\n", s.usage);
    std::fprintf(out, "\n%s", common::kCommonOptionsHelp);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    common::CliCommon opts;
    std::string error;
    if (!common::TakeCommonOptions(args, opts, error)) {
        std::fprintf(stderr, "scoutrel-cli: %s\n", error.c_str());
        return 2;
    }
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        Usage(args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    for (const auto& s : kSubcommands) {
        if (args[0] == s.name) return s.run(opts, scoutrel_cli::Args(args.begin() + 1, args.end()));
    }
    std::fprintf(stderr, "scoutrel-cli: unknown subcommand '%s'\n", args[0].c_str());
    Usage(stderr);
    return 2;
}
