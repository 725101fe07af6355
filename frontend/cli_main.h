#pragma once
// The main() of a command-line program with subcommands: common options first (or anywhere),
// then the subcommand and its own arguments.
#include <span>
#include <string>
#include <vector>

#include "common/cli_options.h"

namespace frontend {

struct CliSubcommand {
    const char* name;
    int (*run)(const common::CliCommon& common, const std::vector<std::string>& args);
    const char* usage;
};

// Exit code 2 for bad common options, a missing or unknown subcommand; else the subcommand's.
int RunCli(const char* program, int argc, char** argv, std::span<const CliSubcommand> subcommands);

// The table entry RunCli is running (its usage line for the subcommand's own messages);
// null outside a run.
const CliSubcommand* RunningSubcommand();

}  // namespace frontend
