// rigvane-cli switch-walk [SWITCHFILE] [--community C] [--snmp-port N]: the switch walk of the
// window's start, once, in the foreground. Every port whose MAC was learned is printed as
// "switch port position MAC"; the walk's diagnostics go to standard error.
#include <cstdio>
#include <string>

#include "apps/rigvane-cli/cli_session.h"
#include "apps/rigvane-cli/commands.h"
#include "common/log_sink.h"
#include "common/net_ports.h"
#include "farm/core/config_store.h"
#include "farm/ops/switch_locator.h"
#include "farm/ops/switch_walk.h"

namespace rigvane_cli {
namespace {

constexpr int kExitNothingLearned = 1;
constexpr int kExitUsage = 2;

const char* const kUsage =
    "usage: rigvane-cli [common options] switch-walk [SWITCHFILE] [--community C] [--snmp-port N]\n"
    "  SWITCHFILE    default: SWITCHFILE of the config (switch.txt)\n"
    "  --community   the switches' read community (default: SNMPCOMMUNITY of the config)\n"
    "  --snmp-port   the switches' SNMP port (default 161)\n"
    "exit code: 0 when a MAC was learned, 1 when none was, 2 for bad usage\n";

}  // namespace

int CmdSwitchWalk(const common::CliCommon& common, const Args& args) {
    CliSettings settings(common);
    farm::ConfigStore& config = settings.config();
    farm_ops::SnmpOptions options = farm_ops::SnmpOptionsFrom(config.profile());
    std::string file = config.SwitchFile();
    bool fileGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--community" && i + 1 < args.size()) {
            options.community = args[++i];
        } else if (a == "--snmp-port" && i + 1 < args.size() && common::ParsePort(args[i + 1], options.port)) {
            ++i;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "rigvane-cli switch-walk: bad option %s\n%s", a.c_str(), kUsage);
            return kExitUsage;
        } else if (!fileGiven) {
            file = a;
            fileGiven = true;
        } else {
            std::fputs(kUsage, stderr);
            return kExitUsage;
        }
    }
    if (options.community.empty()) {
        std::fprintf(stderr,
                     "rigvane-cli switch-walk: no read community: give --community or set %s in [%s] of the config\n",
                     farm_ops::kSnmpCommunityKey, farm::kSectionCommon);
        return kExitUsage;
    }
    farm_ops::SwitchPortTable table;
    if (!farm_ops::LoadSwitchPortFile(file, table)) {
        std::fprintf(stderr, "rigvane-cli switch-walk: cannot read %s\n", file.c_str());
        return kExitNothingLearned;
    }
    // The learned ports are the debug pane's lines: here they are the result.
    common::StreamLogSink out(stderr, stdout);
    farm_ops::WalkSwitches(table, options, out);
    for (const farm_ops::LearnedPort& p : table.Learned()) {
        if (!p.mac.empty()) return 0;
    }
    return kExitNothingLearned;
}

}  // namespace rigvane_cli
