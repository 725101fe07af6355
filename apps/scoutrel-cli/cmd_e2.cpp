/*
 * Implements the e2-write and e2-read subcommands on one board. After taking --mac and --expect
 * out of the arguments, it lets the session's E2 checks refuse the request before anything is
 * opened. It then starts a listening session, resolves the board with the station's own log muted,
 * and runs the E2 operation. It waits up to 30 seconds for the operation to finish, and exit 0
 * needs both completion and no red line in the log.
 */
#include <chrono>
#include <cstdio>
#include <string>

#include "apps/scoutrel-cli/cli_station.h"
#include "apps/scoutrel-cli/commands.h"

namespace scoutrel_cli {

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: scoutrel-cli e2-write QR BARCODE [--mac MAC]\n"
                 "       scoutrel-cli e2-read [--mac MAC] [--expect TEXT]\n"
                 "  Without --mac the only board that answers a search is used. A write is read back\n"
                 "  and compared at once; a read compares with --expect (what an earlier write stored).\n");
    return 2;
}

// Takes "--name VALUE" out of args; false when the value is missing.
bool TakeValue(Args& args, const char* name, std::string& value) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != name) continue;
        if (i + 1 >= args.size()) return false;
        value = args[i + 1];
        args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
        return true;
    }
    return true;
}

int RunE2(const common::CliCommon& common, station::E2Action action, Args args) {
    std::string mac, expect;
    if (!TakeValue(args, "--mac", mac) || !TakeValue(args, "--expect", expect)) return Usage();
    const bool write = action == station::E2Action::Write;
    // Anything left over, including an unknown flag, counts as a positional argument, so a read
    // with any leftover or a write without exactly QR and BARCODE fails.
    if (args.size() != (write ? 2u : 0u)) return Usage();
    const std::string qr = write ? args[0] : std::string();
    const std::string barcode = write ? args[1] : std::string();

    frontend::StreamPrompter prompter(frontend::StreamPrompter::Answer::No);
    StreamStationLog log(stdout);
    auto session = MakeSession(common, log, prompter);
    // The window's checks, for the one board this subcommand names.
    if (auto refusal = session->e2().Check(action, qr, barcode, 1, 1)) {
        std::fprintf(stderr, "%s\n", refusal->text.c_str());
        return 2;
    }
    // Started only after the check passes, so a refused request opens no socket.
    if (!session->Start() || !session->listening()) return 3;
    station::BoardTarget board;
    // While muted, StreamStationLog drops lines before noting red ones, so a failure during the
    // search cannot fail the operation afterwards.
    log.SetMuted(true);
    if (!ResolveBoard(*session, mac, common.timeoutMs > 0 ? common.timeoutMs : 2000, board)) return 1;
    log.SetMuted(false);
    // An --expect that was not given stays empty and is still set as the last written text.
    if (!write) session->e2().SetLastWritten(expect);
    session->e2().Start(action, board, qr, barcode);
    // A write waits for its report, then its read-back waits for another.
    const bool done = session->WaitOperationsDone(std::chrono::seconds(30));
    session->Shutdown();
    return done && !log.failed() ? 0 : 1;
}

}  // namespace

int CmdE2Write(const common::CliCommon& common, const Args& args) {
    return RunE2(common, station::E2Action::Write, args);
}

int CmdE2Read(const common::CliCommon& common, const Args& args) {
    return RunE2(common, station::E2Action::Read, args);
}

}  // namespace scoutrel_cli
