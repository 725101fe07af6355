/*
 * Sends one request to a board's command service from the command line. CmdSvc parses the IP, the
 * action and the getlog options, then takes the ports and the connect timeout from the settings.
 * exec, devname and blink go through SendSvcRequest and ReportReply. restart and reboot go through
 * RestartWithFallback, which says whether the command service or the miner API carried them.
 * getlog goes to GetLog, which runs FetchLog under tightened limits with a stop flag that SIGINT
 * and SIGTERM clear. The exit code is 0 on success, 1 on failure, 2 or kExitUsage for bad usage,
 * and the signal's code when a signal stopped a log fetch.
 */
#include <atomic>
#include <chrono>
#include <cstdio>

#include "apps/rigvane-cli/cli_session.h"
#include "apps/rigvane-cli/commands.h"
#include "common/cli_args.h"
#include "common/ipv4.h"
#include "common/safe_text.h"
#include "farm/core/restart_fallback.h"
#include "farm/ops/log_fetch.h"
#include "frontend/stop_signals.h"
#include "link/command_service.h"

namespace rigvane_cli {

namespace {

// Returns 2 directly, while the other usage errors in this file return common::kExitUsage.
int Usage() {
    std::fprintf(stderr,
                 "usage: rigvane-cli svc IP exec CMDLINE | devname | blink | restart | reboot | getlog [--dir DIR] "
                 "[--max-mib N] [--deadline SECONDS]\n");
    return 2;
}

// Prints the outcome and, when there is a reply, its status. True for a successful reply.
bool ReportReply(const devlink::SvcResult& result) {
    std::printf("%s", devlink::SvcOutcomeName(result.outcome));
    // The byte count shows for Reply and NoReply, and the status text only for a Reply.
    if (result.outcome == devlink::SvcOutcome::Reply || result.outcome == devlink::SvcOutcome::NoReply) {
        std::printf(" (%zu bytes)", result.replyBytes);
    }
    if (result.outcome == devlink::SvcOutcome::Reply) {
        std::printf(" status %s", common::TerminalText(result.reply.StatusText()).c_str());
    }
    std::printf("\n");
    // True needs a reply and its success flag both; NoReply and every failed outcome give false.
    return result.outcome == devlink::SvcOutcome::Reply && result.success;
}

// The board names the log's length itself: the fetch is refused beyond the cap, ends at its
// deadline, and SIGINT/SIGTERM stop it between two pieces (what arrived stays in the file).
// The options may only tighten the limits the window's operation uses.
int GetLog(const std::string& ip, const std::string& folder, const std::string& maxMib, const std::string& deadline,
           uint16_t svcPort) {
    farm_ops::LogFetchLimits limits;
    // The defaults come from LogFetchLimits; integer division rounds a cap that is not a whole
    // number of MiB down to whole MiB.
    const long long defaultMib = limits.maxBytes / (1024 * 1024);
    const long long defaultSeconds = std::chrono::duration_cast<std::chrono::seconds>(limits.deadline).count();
    long long mib = defaultMib;
    long long seconds = defaultSeconds;
    std::string error;
    // An empty string means the option was not given. ParseIntArgument limits the value to the
    // range 1 through the default, so the options can only tighten the limits.
    if ((!maxMib.empty() && !common::ParseIntArgument(maxMib, 1, defaultMib, "--max-mib", mib, error)) ||
        (!deadline.empty() && !common::ParseIntArgument(deadline, 1, defaultSeconds, "--deadline", seconds, error))) {
        std::fprintf(stderr, "rigvane-cli svc: %s\n", error.c_str());
        return common::kExitUsage;
    }
    // mib never passes defaultMib, so the product stays within the original uint32_t cap;
    // --max-mib 8 gives 8388608 bytes.
    limits.maxBytes = static_cast<uint32_t>(mib * 1024 * 1024);
    limits.deadline = std::chrono::seconds(seconds);
    // FetchLog reads this flag through limits.run, and the signal handler clears it to end the
    // fetch between pieces.
    std::atomic<bool> run{true};
    limits.run = &run;

    farm_ops::LogFetchResult result;
    int signal = 0;
    {
        // The handlers exist only while FetchLog runs; the received signal is read before they are
        // destroyed.
        frontend::StopSignals stop([&run](int) {
            run.store(false);
            std::fprintf(stderr, "rigvane-cli: stopping the log fetch after the piece under way\n");
        });
        // The connect timeout for the log fetch is fixed at 2 seconds, not taken from the
        // settings.
        result = farm_ops::FetchLog(ip, folder, std::chrono::seconds(2), svcPort, {}, limits);
        signal = stop.received();
    }
    std::printf("%s", farm_ops::LogFetchOutcomeName(result.outcome));
    // TooLong shows the announced length against the cap; any other outcome that wrote a file
    // shows its path and how much of the announced length arrived.
    if (result.outcome == farm_ops::LogFetchOutcome::TooLong) {
        std::printf(": the board announced %u bytes, the cap is %u", result.length, limits.maxBytes);
    } else if (!result.path.empty()) {
        std::printf(": %s (%u of %u bytes)", result.path.c_str(), result.received, result.length);
    }
    std::printf("\n");
    // The signal's exit code is used only when the fetch really ended as Stopped; a fetch that
    // finished despite a signal reports its own outcome.
    if (signal != 0 && result.outcome == farm_ops::LogFetchOutcome::Stopped) {
        std::fprintf(stderr, "rigvane-cli: stopped by signal %d before the whole log arrived\n", signal);
        return frontend::SignalExitCode(signal);
    }
    return result.outcome == farm_ops::LogFetchOutcome::Done ? 0 : 1;
}

}  // namespace

// svc IP ACTION ...: one request to the board's command service.
int CmdSvc(const common::CliCommon& common, const Args& args) {
    std::vector<std::string> positional;
    std::string folder;
    std::string maxMib;
    std::string deadline;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--dir" && i + 1 < args.size()) {
            folder = args[++i];
        } else if (args[i] == "--max-mib" && i + 1 < args.size()) {
            maxMib = args[++i];
        } else if (args[i] == "--deadline" && i + 1 < args.size()) {
            deadline = args[++i];
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() < 2) return Usage();
    const std::string& ip = positional[0];
    const std::string& action = positional[1];
    // The address is checked before the settings are loaded, so a bad IP fails without reading the
    // config.
    if (!common::IsDottedIpv4(ip)) {
        std::fprintf(stderr, "rigvane-cli svc: not a dotted IPv4 address: %s\n", ip.c_str());
        return common::kExitUsage;
    }
    CliSettings settings(common);
    const common::NetPorts ports = settings.config().Ports();
    const uint16_t svcPort = ports.svc;
    const std::chrono::milliseconds timeout = settings.ConnectTimeout();
    // exec always uses this fixed 2 seconds; devname, blink, restart and reboot use the settings'
    // connect timeout.
    const std::chrono::milliseconds twoSeconds{2000};

    if (action == "exec") {
        // exec takes exactly one CMDLINE, so a command with spaces must be quoted into a single
        // argument.
        if (positional.size() != 3) return Usage();
        if (positional[2].empty()) {
            std::fprintf(stderr, "No cmd setting up!\n");
            return 1;
        }
        auto result =
            devlink::SendSvcRequest(devlink::MakeSvcRequest(ip, devlink::SVC_EXEC, positional[2], twoSeconds, svcPort));
        const bool ok = ReportReply(result);
        if (result.outcome == devlink::SvcOutcome::Reply)
            std::printf("%s\n", common::TerminalText(result.reply.DataText(), true).c_str());
        return ok ? 0 : 1;
    }
    // Every action other than exec takes nothing after the action word.
    if (positional.size() != 2) return Usage();
    if (action == "devname") {
        auto result = devlink::SendSvcRequest(devlink::MakeSvcRequest(ip, devlink::SVC_DEVNAME, {}, timeout, svcPort));
        const bool ok = ReportReply(result);
        if (ok) {
            // The fields are parsed and printed only when ReportReply saw a successful reply.
            const devlink::DevNameInfo info = devlink::ParseDevName(result.reply);
            std::printf("name: %s\nmac: %s\nversion: %s\nelapsed: %s\n", common::TerminalText(info.name).c_str(),
                        common::TerminalText(info.mac).c_str(), common::TerminalText(info.version).c_str(),
                        common::TerminalText(info.elapsed).c_str());
        }
        return ok ? 0 : 1;
    }
    if (action == "blink") {
        auto result = devlink::SendSvcRequest(devlink::MakeSvcRequest(ip, devlink::SVC_BLINK, {}, timeout, svcPort));
        return ReportReply(result) ? 0 : 1;
    }
    if (action == "restart" || action == "reboot") {
        const auto kind = action == "restart" ? farm::RestartKind::Restart : farm::RestartKind::Reboot;
        // RestartWithFallback gets all the ports and not just svcPort, because it may carry the
        // request through the miner API instead.
        const farm::RestartResult result = farm::RestartWithFallback(ip, kind, timeout, ports);
        switch (result.route) {
            case farm::RestartRoute::Service:
                std::printf("%s through the command service\n", result.sentWhole ? "sent" : "send failed");
                break;
            case farm::RestartRoute::Api:
                std::printf("%s through the miner API: %s\n", result.sentWhole ? "sent" : "send failed",
                            result.apiRequest.c_str());
                break;
            case farm::RestartRoute::Unreachable:
                std::printf("not connected\n");
                break;
        }
        // Success needs a route that reached the board and a request that was sent whole.
        return result.route != farm::RestartRoute::Unreachable && result.sentWhole ? 0 : 1;
    }
    // --dir, --max-mib and --deadline matter only here; the other actions ignore them.
    if (action == "getlog") return GetLog(ip, folder, maxMib, deadline, svcPort);
    return Usage();
}

}  // namespace rigvane_cli
