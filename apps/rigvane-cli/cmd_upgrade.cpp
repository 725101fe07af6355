// Firmware upgrades from the command line: the upgrade dialog's campaign over the given
// devices, or the automatic pass that follows a scan (only devices older than the package),
// with one progress bar per device on standard error. `package-name` names a package the
// way the name check expects.
#include <cstdio>
#include <string>
#include <vector>

#include "apps/rigvane-cli/cli_session.h"
#include "apps/rigvane-cli/commands.h"
#include "common/log_sink.h"
#include "farm/core/device_row.h"
#include "farm/core/device_table.h"
#include "farm/core/scan_ranges.h"
#include "farm/core/status_query.h"
#include "farm/core/upgrade_campaign.h"
#include "frontend/stream_prompter.h"
#include "link/package_transfer.h"

namespace rigvane_cli {

namespace {

const char* const kUpgradeUsage =
    "upgrade FILE (IP... | --range a.b.c.x-y) [--auto] [--debug]\n"
    "  --auto   only devices whose version is older than the package's, then a reboot";
const char* const kPackageNameUsage = "package-name FILE   print the name FILE must carry to pass the name check";

// One bar per device, redrawn in place; whole percent steps only, so a gigabyte does not
// print thousands of lines.
class ProgressBars : public farm::UpgradeObserver {
public:
    void OnDeviceProgress(const std::string& ip, uint64_t sent, uint64_t size) override {
        const int percent = size ? static_cast<int>(sent * 100 / size) : 100;
        if (ip == ip_ && percent == percent_) return;
        ip_ = ip;
        percent_ = percent;
        constexpr int kWidth = 30;
        const int filled = percent * kWidth / 100;
        std::fprintf(stderr, "\r%-15s [%.*s%*s] %3d%%", ip.c_str(), filled, "##############################",
                     kWidth - filled, "", percent);
        std::fflush(stderr);
    }
    void OnDeviceDone(const std::string& ip, devlink::PushOutcome outcome) override {
        if (ip_ == ip) std::fprintf(stderr, "\n");
        std::fprintf(stderr, "%-15s %s\n", ip.c_str(), devlink::PushOutcomeName(outcome));
        ip_.clear();
        percent_ = -1;
    }

private:
    std::string ip_;
    int percent_ = -1;
};

}  // namespace

int CmdPackageName(const common::CliCommon&, const Args& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: rigvane-cli %s\n", kPackageNameUsage);
        return 2;
    }
    std::string base = args[0];
    const auto slash = base.rfind('/');
    if (slash != std::string::npos) base.erase(0, slash + 1);
    const devlink::PackageName checked = devlink::CheckPackageName(args[0]);
    // A name that already carries a code keeps its stem; any other name is the stem itself.
    if (!checked.baseName.empty()) base = checked.baseName;
    if (base.empty() || base == ".tar.gz") {
        std::fprintf(stderr, "rigvane-cli: no file name in %s\n", args[0].c_str());
        return 2;
    }
    std::printf("%s\n", devlink::CheckedPackageFileName(base).c_str());
    return 0;
}

int CmdUpgrade(const common::CliCommon& common, const Args& args) {
    std::vector<std::string> positional;
    std::vector<std::string> ranges;
    bool automatic = false;
    bool debug = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--auto") {
            automatic = true;
        } else if (args[i] == "--debug") {
            debug = true;
        } else if (args[i] == "--range") {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "rigvane-cli: --range needs a.b.c.x-y\nusage: rigvane-cli %s\n", kUpgradeUsage);
                return 2;
            }
            ranges.push_back(args[++i]);
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.empty()) {
        std::fprintf(stderr, "usage: rigvane-cli %s\n", kUpgradeUsage);
        return 2;
    }
    const std::string package = positional[0];
    std::vector<std::string> ips(positional.begin() + 1, positional.end());
    for (const std::string& r : ranges) {
        const farm::RangeParse parsed = farm::ParseScanRange(r);
        if (!parsed.ok() || parsed.bounds.AddressCount() == 0) {
            std::fprintf(stderr, "rigvane-cli: not a range a.b.c.x-y: %s\n", r.c_str());
            return 2;
        }
        for (int host = parsed.bounds.first; host <= parsed.bounds.last; ++host)
            ips.push_back(parsed.bounds.Address(host));
    }
    if (ips.empty()) {
        std::fprintf(stderr, "rigvane-cli: no devices given\nusage: rigvane-cli %s\n", kUpgradeUsage);
        return 2;
    }

    common::StreamLogSink log(stdout, debug ? stderr : nullptr);
    frontend::StreamPrompter prompter(frontend::StreamPrompter::Answer::Yes);  // the command line is the consent
    CliSession cli(common, log, prompter);
    farm::DeviceTable& table = cli->table();
    if (automatic) {
        // The automatic pass needs each device's version, as a scan would have listed it.
        farm::StatusCollection status(table, cli.config(), log);
        for (const std::string& ip : ips) status.QueryDevice(farm::ProbeSlot{false, ip, {}});
    } else {
        for (const std::string& ip : ips) {
            farm::DeviceRow row;
            row[farm::kColNo] = std::to_string(table.RowCount() + 1);
            row[farm::kColIp] = ip;
            table.AppendRow(row);
        }
    }

    farm::UpgradeCampaign& campaign = cli->upgrades().campaign();
    ProgressBars bars;
    campaign.SetObserver(&bars);

    if (automatic) {
        const farm::AutoUpgradeSummary summary = campaign.RunAutomatic(package, &bars);
        return summary.ran && summary.failures == 0 ? 0 : 1;
    }
    const auto started = campaign.Press(package, {});
    if (started != farm::UpgradeCampaign::PressResult::Started) return 1;
    campaign.Wait();
    // Success only for devices that were upgraded: a package that could not be opened counts
    // no failure, and no success either.
    return campaign.failures() == 0 && campaign.successes() >= static_cast<int>(ips.size()) ? 0 : 1;
}

}  // namespace rigvane_cli
