/*
 * Sends one request on a miner API and prints the reply. Options are split from the positional
 * arguments and the address is checked. The API port and connect time-out come from config.ini
 * with the command line's overrides. The reply text is printed even when the exchange fails; the
 * error name then goes to standard error and the exit code is 1.
 */
#include <cstdio>

#include "apps/rigvane-cli/cli_session.h"
#include "apps/rigvane-cli/commands.h"
#include "common/cli_args.h"
#include "common/ipv4.h"
#include "common/safe_text.h"
#include "link/miner_api.h"

namespace rigvane_cli {

// api IP COMMAND [PARAM] [--style drain16k|drain512|single4k|single1m]: one request on the
// miner API, the reply text on standard output.
int CmdApi(const common::CliCommon& common, const Args& args) {
    std::vector<std::string> positional;
    devlink::ReadStyle style = devlink::ReadStyle::Drain16K;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--style") {
            // NoReply parses as a style but is refused, because this command prints a reply. A
            // missing value or an unknown style exits with 2.
            if (i + 1 >= args.size() || !devlink::ParseReadStyle(args[i + 1], style) ||
                style == devlink::ReadStyle::NoReply) {
                std::fprintf(stderr, "rigvane-cli api: --style takes drain16k, drain512, single4k or single1m\n");
                return 2;
            }
            ++i;
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() < 2 || positional.size() > 3) {
        std::fprintf(stderr,
                     "usage: rigvane-cli api IP COMMAND [PARAM] [--style drain16k|drain512|single4k|single1m]\n");
        return 2;
    }
    if (!common::IsDottedIpv4(positional[0])) {
        std::fprintf(stderr, "rigvane-cli api: not a dotted IPv4 address: %s\n", positional[0].c_str());
        return common::kExitUsage;
    }
    CliSettings settings(common);
    devlink::ApiExchange exchange;
    exchange.ip = positional[0];
    exchange.port = settings.config().Ports().api;
    exchange.connectTimeout = settings.ConnectTimeout();
    exchange.request = devlink::ApiRequest(positional[1], positional.size() == 3 ? positional[2] : std::string());
    exchange.style = style;

    const devlink::ApiReply reply = devlink::ExchangeApi(exchange);
    if (!reply.text.empty()) std::printf("%s\n", common::TerminalText(reply.text, true).c_str());
    if (!reply.ok()) {
        std::fprintf(stderr, "rigvane-cli api: %s: %s", exchange.ip.c_str(), devlink::ApiErrorName(reply.error));
        // The system error number is added only when it is nonzero.
        if (reply.systemError) std::fprintf(stderr, " (error %d)", reply.systemError);
        std::fprintf(stderr, "\n");
        return 1;
    }
    return 0;
}

}  // namespace rigvane_cli
