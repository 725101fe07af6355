/*
 * Pulls the options shared by the command-line programs out of an argument list and turns what was
 * given into setting overrides. TakeCommonOptions fills a CliCommon and marks each option it saw.
 * OverridesOf copies only the marked values, plus a positive timeout, into SettingOverrides, and
 * OverridePorts applies those to a set of ports. Call TakeCommonOptions first: the others read
 * only what it set.
 */
#include "common/cli_options.h"

#include <cstdlib>

namespace common {

const char* const kCommonOptionsHelp =
    "common options: --config FILE --lang cn|en --timeout MS --api-port N --svc-port N\n"
    "                --transfer-port N --file-server-port N --board-udp-port N\n"
    "                --station-udp-port N --broadcast ADDR\n";

bool TakeCommonOptions(std::vector<std::string>& args, CliCommon& out, std::string& error) {
    std::vector<std::string> rest;
    // Words that are no known option, unknown "--" words included, go to rest in their order. On
    // the first error the function returns before the swap, so args stays untouched.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next word as the value whatever it looks like and skips it by advancing i. In
        // "--config --lang en" the file is "--lang", and "en" stays for the program.
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            v = args[++i];
            return true;
        };
        auto port = [&](uint16_t& p) {
            std::string v;
            if (!value(v)) return false;
            if (!ParsePort(v, p)) {
                error = a + ": not a port number: " + v;
                return false;
            }
            return true;
        };
        std::string v;
        if (a == "--config") {
            if (!value(out.config)) return false;
        } else if (a == "--lang") {
            if (!value(v)) return false;
            if (!ParseLangName(v, out.lang)) {
                error = "--lang takes cn or en, not " + v;
                return false;
            }
            out.langGiven = true;
        } else if (a == "--timeout") {
            if (!value(v)) return false;
            char* end = nullptr;
            long ms = std::strtol(v.c_str(), &end, 10);
            // A non-zero *end means trailing text, so "50ms" is refused; 600000 ms is ten minutes.
            if (v.empty() || *end || ms < 1 || ms > 600000) {
                error = "--timeout takes milliseconds (1..600000), not " + v;
                return false;
            }
            out.timeoutMs = static_cast<int>(ms);
        } else if (a == "--api-port") {
            if (!port(out.ports.api)) return false;
            out.apiPortGiven = true;
        } else if (a == "--svc-port") {
            if (!port(out.ports.svc)) return false;
            out.given.svc = true;
        } else if (a == "--transfer-port") {
            if (!port(out.ports.transfer)) return false;
            out.given.transfer = true;
        } else if (a == "--file-server-port") {
            if (!port(out.ports.fileServer)) return false;
            out.given.fileServer = true;
        } else if (a == "--board-udp-port") {
            if (!port(out.ports.boardUdp)) return false;
            out.given.boardUdp = true;
        } else if (a == "--station-udp-port") {
            if (!port(out.ports.stationUdp)) return false;
            out.given.stationUdp = true;
        } else if (a == "--broadcast") {
            // The broadcast address is kept as written; only ports, the language and the timeout
            // are checked here.
            if (!value(out.ports.broadcast)) return false;
            out.given.broadcast = true;
        } else {
            rest.push_back(a);
        }
    }
    // Only the words that no option consumed remain in args.
    args.swap(rest);
    return true;
}

SettingOverrides OverridesOf(const CliCommon& options) {
    SettingOverrides o;
    const NetPorts& p = options.ports;
    if (options.langGiven) o.lang = options.lang;
    // The timeout has no given flag: a value above zero counts as given, and --timeout only ever
    // stores one.
    if (options.timeoutMs > 0) o.timeoutMs = options.timeoutMs;
    if (options.apiPortGiven) o.api = p.api;
    if (options.given.svc) o.svc = p.svc;
    if (options.given.transfer) o.transfer = p.transfer;
    if (options.given.fileServer) o.fileServer = p.fileServer;
    if (options.given.boardUdp) o.boardUdp = p.boardUdp;
    if (options.given.stationUdp) o.stationUdp = p.stationUdp;
    if (options.given.broadcast) o.broadcast = p.broadcast;
    return o;
}

// base is taken by value, so the caller's ports are not changed here.
NetPorts OverridePorts(NetPorts base, const CliCommon& options) { return OverridesOf(options).Apply(base); }

}  // namespace common
