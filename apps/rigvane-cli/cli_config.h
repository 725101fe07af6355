#pragma once
// The settings of one command-line run: config.ini read as the program's start reads it, with
// the command line's language, time-out and ports put in (never saved).
#include "common/cli_options.h"
#include "common/net_ports.h"
#include "farm/core/config_store.h"

namespace rigvane_cli {

// Returns the ports of the run.
common::NetPorts LoadCliConfig(farm::ConfigStore& config, const common::CliCommon& common);

}  // namespace rigvane_cli
