/*
 * Loads config.ini's program-start values and settings, sets the command line's language and any
 * positive time-out, and returns the ports with the command-line overrides applied.
 */
#include "apps/rigvane-cli/cli_config.h"

namespace rigvane_cli {

common::NetPorts LoadCliConfig(farm::ConfigStore& config, const common::CliCommon& common) {
    config.LoadProgramStart();
    config.LoadSettings();
    if (common.langGiven) config.SetLanguage(common.lang);
    if (common.timeoutMs > 0) config.Set(farm::IntSetting::Timeout, common.timeoutMs);
    return common::OverridePorts(config.Ports(), common);
}

}  // namespace rigvane_cli
