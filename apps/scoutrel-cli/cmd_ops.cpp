/*
 * Runs the 'op' subcommand. ParseOpArgs turns the kind, its operands and the trailing MAC or 'all'
 * into a station::ApiOperation. CmdOp then starts a station session and fills the pool table from
 * the session's settings. It searches with the log muted, so standard output carries only the
 * operation's own lines. It hands the chosen boards to the session's API runs and waits for them
 * to finish. The exit code comes from the failure count those runs report after the session is
 * shut down.
 */
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "apps/scoutrel-cli/cli_station.h"
#include "apps/scoutrel-cli/commands.h"
#include "station/core/api_operations.h"

namespace scoutrel_cli {

namespace {

using station::ApiMode;

// Prints the op synopsis to standard error and returns 2, the usage exit code that every parse
// failure in CmdOp ends with.
int Usage() {
    std::fprintf(stderr,
                 "usage: scoutrel-cli op miner-cmd COMMAND [--param TEXT] (MAC|all)\n"
                 "       scoutrel-cli op first-pool (MAC|all)\n"
                 "       scoutrel-cli op safe-temp LOW HIGH (MAC|all)\n"
                 "       scoutrel-cli op hashrate (MAC|all)\n"
                 "       scoutrel-cli op pools (MAC|all) [--disable N]...\n"
                 "  The boards are those that answer a search within --timeout (2000 ms by default);\n"
                 "  'pools' sends the pool rows of config.ini's POOLS section.\n");
    return 2;
}

// The target is the last positional argument; CmdOp normalizes it as a MAC unless it is 'all'.
struct OpArgs {
    station::ApiOperation op;
    std::string target;  // a MAC or "all"
};

// Options may come anywhere after the kind; anything that is not --param or --disable followed by
// a value counts as positional. The last positional is the target, and the rest must match the
// kind: one COMMAND for miner-cmd, LOW and HIGH for safe-temp, none otherwise. For example,
// 'safe-temp 40 90 all' gives low 40, high 90 and target 'all'.
bool ParseOpArgs(const Args& args, OpArgs& out) {
    if (args.empty()) return false;
    const std::string& kind = args[0];
    std::vector<std::string> positional;
    std::vector<int> disabled;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--param" && i + 1 < args.size()) {
            out.op.parameter = args[++i];
        } else if (args[i] == "--disable" && i + 1 < args.size()) {
            // Only pool numbers 1 to 4 are accepted; a repeated N just disables the same row
            // again.
            const int n = static_cast<int>(station::FieldNumber(args[++i]));
            if (n < 1 || n > 4) return false;
            disabled.push_back(n);
        } else {
            positional.push_back(args[i]);
        }
    }
    // Without any positional argument there is no target, so the call is a usage error.
    if (positional.empty()) return false;
    out.target = positional.back();
    positional.pop_back();
    if (kind == "miner-cmd" && positional.size() == 1) {
        out.op.mode = ApiMode::MinerCommand;
        out.op.command = positional[0];
    } else if (kind == "first-pool" && positional.empty()) {
        out.op.mode = ApiMode::FirstPool;
    } else if (kind == "safe-temp" && positional.size() == 2) {
        out.op.mode = ApiMode::SafeTemp;
        out.op.low = station::FieldNumber(positional[0]);
        out.op.high = station::FieldNumber(positional[1]);
    } else if (kind == "hashrate" && positional.empty()) {
        out.op.mode = ApiMode::Hashrate;
    } else if (kind == "pools" && positional.empty()) {
        out.op.mode = ApiMode::SetPools;
    } else {
        return false;
    }
    // --disable is accepted only with 'pools' and --param only with 'miner-cmd'; either one on
    // another kind is refused rather than ignored.
    if (out.op.mode != ApiMode::SetPools && !disabled.empty()) return false;
    if (out.op.mode != ApiMode::MinerCommand && !out.op.parameter.empty()) return false;
    // Only the enabled flags are set here; CmdOp replaces the rows' contents with the pools of
    // config.ini once the session has started.
    for (int n : disabled) out.op.pools[static_cast<std::size_t>(n - 1)].enabled = false;
    return true;
}

}  // namespace

// op KIND ... (MAC|all): one of the station's miner-API operations or the pool configuration
// over the boards that answer a search; the lines the window's pane would show on standard
// output. Exit 0 when every board answered, 1 when one failed, the run was refused or no
// board was found.
int CmdOp(const common::CliCommon& common, const Args& args) {
    OpArgs parsed;
    if (!ParseOpArgs(args, parsed)) return Usage();
    std::string mac;
    const bool all = parsed.target == "all";
    // Anything other than 'all' must normalize as a MAC; a malformed one exits with usage code 2
    // before any socket is opened.
    if (!all) {
        mac = parsed.target;
        if (!NormalizeMac(mac)) {
            std::fprintf(stderr, "scoutrel-cli: '%s' is not a MAC (12 hex digits)\n", parsed.target.c_str());
            return 2;
        }
    }

    // The prompter is built to answer No, so no question waits on a person.
    frontend::StreamPrompter prompter(frontend::StreamPrompter::Answer::No);
    StreamStationLog log(stdout);
    auto session = MakeSession(common, log, prompter);
    // Exit 3 when the station's sockets or listener could not be set up.
    if (!session->Start() || !session->listening()) return 3;
    if (parsed.op.mode == ApiMode::SetPools) {
        // The copy keeps the enabled flags from parsing while the table is replaced by the
        // settings' pools; the flags are then laid back by index, so '--disable 2' disables row 1
        // of the loaded table.
        const auto disabled = parsed.op.pools;
        parsed.op.pools = station::PoolTableOf(session->settings().pools);
        for (std::size_t i = 0; i < disabled.size(); ++i) parsed.op.pools[i].enabled = disabled[i].enabled;
    }

    // The search's own log lines are muted and unmuted after listening, so standard output carries
    // only the operation's lines.
    log.SetMuted(true);
    if (!session->Search()) {
        std::fprintf(stderr, "scoutrel-cli: the search could not be sent\n");
        return 3;
    }
    // Boards answer at once; the time-out is how long the station keeps listening.
    const int listenMs = common.timeoutMs > 0 ? common.timeoutMs : 2000;
    std::this_thread::sleep_for(std::chrono::milliseconds(listenMs));
    log.SetMuted(false);
    // The rows are read once, after listening ends; a board that answers later is not part of this
    // run.
    const std::vector<station::ListRow> rows = session->list().Rows();

    // When the station's check refuses the operation, given the busy flag and the number of rows,
    // its text is printed as is and the exit code is 1.
    if (auto refusal = station::CheckApiOperation(parsed.op, session->busyFlag().load(), rows.size())) {
        std::fprintf(stderr, "%s\n", refusal->text.c_str());
        return 1;
    }
    std::vector<station::BoardTarget> selected;
    // For one MAC, each listed row with that MAC becomes a target with its IP. For 'all', selected
    // stays empty and the all flag is passed to Start instead.
    if (!all) {
        for (const auto& row : rows) {
            if (row[station::kColMac] == mac) selected.push_back({row[station::kColIp], row[station::kColMac]});
        }
        if (selected.empty()) {
            std::fprintf(stderr, "scoutrel-cli: no board %s answered the search\n", mac.c_str());
            return 1;
        }
    } else if (rows.empty()) {
        std::fprintf(stderr, "%s\n", station::kListEmptyText);
        return 1;
    }
    // A run that cannot be started exits 3, with the station's failure text for that mode.
    if (!session->apiRuns().Start(parsed.op, selected, all)) {
        std::fprintf(stderr, "%s\n", station::ThreadFailureText(parsed.op.mode));
        return 3;
    }
    // Each board's connect is bounded, so the run ends; it is waited for whole.
    while (!session->WaitOperationsDone(std::chrono::seconds(1))) {
    }
    // The session is shut down before the failure count is read; one or more failed boards give
    // exit 1.
    session->Shutdown();
    const int failures = session->apiRuns().failures();
    if (failures > 0) std::fprintf(stderr, "scoutrel-cli: %d board(s) failed\n", failures);
    return failures > 0 ? 1 : 0;
}

}  // namespace scoutrel_cli
