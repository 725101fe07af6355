#include <cstdio>

#include "apps/rigvane-cli/commands.h"

namespace rigvane_cli {

// Placeholder until this subcommand is built; it says so instead of pretending.
int CmdApi(const common::CliCommon&, const Args&) {
    std::fprintf(stderr, "rigvane-cli api: not available in this build yet\n");
    return 3;
}

}  // namespace rigvane_cli
