#pragma once
// The command line of a window program: a few options of its own beside the common ones, and
// the same answers to a mistake in either.
#include <cstdio>
#include <span>
#include <string>

#include "common/cli_options.h"

namespace frontend {

// An option of the program's own: a flag when `value` is null, else an option whose value is
// the next argument.
struct WindowOption {
    const char* name;
    bool* given;
    std::string* value = nullptr;
};

// Whether the arguments ask for the usage; a window program answers that before it needs a
// display.
bool AsksForHelp(int argc, const char* const* argv);

// Takes the program's own options and the common ones from argv (after argv[0]). On a
// malformed or unknown option writes "<program>: <why>" (and the usage, unless the fault is a
// common option's value) to standard error and returns false; the program then ends with 2.
bool TakeWindowArgs(const char* program, int argc, const char* const* argv, std::span<const WindowOption> own,
                    common::CliCommon& cli, void (*usage)(std::FILE*));

}  // namespace frontend
