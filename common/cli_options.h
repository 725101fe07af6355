#pragma once
// Options common to the command-line programs, given before the subcommand.
#include <string>
#include <vector>

#include "common/language.h"
#include "common/net_ports.h"
#include "common/setting_overrides.h"

namespace common {

struct CliCommon {
    std::string config;    // --config FILE
    Lang lang = Lang::Cn;  // --lang cn|en
    bool langGiven = false;
    int timeoutMs = -1;  // --timeout MS; -1 = the config's value
    NetPorts ports;      // --api-port ... --broadcast
    bool apiPortGiven = false;
    // Which of the port options were given: only those override the config's values.
    struct Given {
        bool svc = false, transfer = false, fileServer = false, boardUdp = false, stationUdp = false, broadcast = false;
    } given;
};

// The options that were given, as the layer over the stored settings.
SettingOverrides OverridesOf(const CliCommon& options);

// base (the config's ports) with every port option that was given put in.
NetPorts OverridePorts(NetPorts base, const CliCommon& options);

// Takes the common options from the front of args (and from anywhere after, so that
// "scan --config x" works too). Unknown options are left for the subcommand.
// Returns false with a message on a malformed value.
bool TakeCommonOptions(std::vector<std::string>& args, CliCommon& out, std::string& error);

extern const char* const kCommonOptionsHelp;

}  // namespace common
