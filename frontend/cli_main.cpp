/*
 * Runs a subcommand program. The common options are taken out of the arguments first and a given
 * profile file is checked. The first remaining argument then picks an entry of the subcommand
 * table, and that entry's run function gets the rest. The chosen entry is recorded for
 * RunningSubcommand.
 */
#include "frontend/cli_main.h"

#include <cstdio>

#include "common/ini_profile.h"

namespace frontend {
namespace {

// Stays null until RunCli has matched a subcommand name.
const CliSubcommand* running = nullptr;

void Usage(std::FILE* out, const char* program, std::span<const CliSubcommand> subcommands) {
    std::fprintf(out, "usage: %s [common options] SUBCOMMAND ...\n\nsubcommands:\n", program);
    for (const auto& s : subcommands) std::fprintf(out, "  %s\n", s.usage);
    std::fprintf(out, "\n%s", common::kCommonOptionsHelp);
}

}  // namespace

const CliSubcommand* RunningSubcommand() { return running; }

int RunCli(const char* program, int argc, char** argv, std::span<const CliSubcommand> subcommands) {
    std::vector<std::string> args(argv + 1, argv + argc);
    common::CliCommon opts;
    std::string error;
    if (!common::TakeCommonOptions(args, opts, error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return 2;
    }
    if (!opts.config.empty()) {
        std::string why;
        if (!common::UsableProfileFile(opts.config, why)) {
            std::fprintf(stderr, "%s: --config %s: %s\n", program, opts.config.c_str(), why.c_str());
            return 2;
        }
    }
    // No arguments left is a mistake: the usage goes to standard error with code 2. An explicit
    // help request prints it to standard output with 0. The profile check comes first, so a bad
    // profile fails even with help.
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        Usage(args.empty() ? stderr : stdout, program, subcommands);
        return args.empty() ? 2 : 0;
    }
    for (const auto& s : subcommands) {
        if (args[0] == s.name) {
            running = &s;
            return s.run(opts, std::vector<std::string>(args.begin() + 1, args.end()));
        }
    }
    std::fprintf(stderr, "%s: unknown subcommand '%s'\n", program, args[0].c_str());
    Usage(stderr, program, subcommands);
    return 2;
}

}  // namespace frontend
