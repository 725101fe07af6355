// minersim: a farm of simulated miner boards, for the demo and the end-to-end tests.
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/cli_options.h"
#include "sim/demo_farm.h"
#include "sim/farm.h"
#include "sim/farm_file.h"

namespace {

void Usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: minersim [common options] [--farm FILE] [--boards \"RANGE KEY=VALUE ...\"]... [--demo]\n"
                 "                [--no-udp]\n"
                 "       minersim --demo-ranges\n"
                 "\n"
                 "Serves every board of the farm on its own address: the miner API on the API port,\n"
                 "the command service on the service port and, unless --no-udp, the management\n"
                 "datagrams. Prints \"ready\" on standard output once every board listens; stops on\n"
                 "SIGINT or SIGTERM.\n"
                 "\n"
                 "  --farm FILE      read the farm description from FILE (repeatable)\n"
                 "  --boards LINE    one line of farm description (repeatable)\n"
                 "  --demo           add the demo farm: three rooms on 127.66.1-3.x with healthy and\n"
                 "                   troubled miners of many models and dead addresses between them\n"
                 "  --demo-ranges    print the ranges that cover the demo farm, one per line, and exit\n"
                 "  --no-udp         leave out the management datagrams\n"
                 "\n%s\n%s",
                 common::kCommonOptionsHelp, sim::kFarmFormatHelp);
}

}  // namespace

// Exits with 2 for a bad command line or an empty farm, and with 1 when the demo farm cannot be
// built or the farm fails to start. It exits with 0 after --help, after --demo-ranges, or after a
// stop signal.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    common::CliCommon opts;
    std::string error;
    // A failure in the common options ends the run with 2, the same code as any other bad command
    // line.
    if (!common::TakeCommonOptions(args, opts, error)) {
        std::fprintf(stderr, "minersim: %s\n", error.c_str());
        return 2;
    }
    std::vector<sim::BoardSpec> specs;
    bool udp = true;
    // Arguments are handled in order, and --demo, --farm and --boards each append to specs, so
    // they can be combined. --help and --demo-ranges exit at once, even if earlier arguments
    // already added boards.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        }
        if (a == "--no-udp") {
            udp = false;
            continue;
        }
        if (a == "--demo-ranges") {
            for (const auto& range : sim::DemoRanges()) std::printf("%s\n", range.c_str());
            return 0;
        }
        if (a == "--demo") {
            if (!sim::DemoFarm(specs, error)) {
                std::fprintf(stderr, "minersim: demo farm: %s\n", error.c_str());
                return 1;
            }
            continue;
        }
        // When --farm or --boards is the last argument it has no value, so it falls through to the
        // unexpected-argument error.
        if ((a == "--farm" || a == "--boards") && i + 1 < args.size()) {
            const std::string& value = args[++i];
            const bool ok =
                a == "--farm" ? sim::ReadFarmFile(value, specs, error) : sim::ParseFarmDescription(value, specs, error);
            if (!ok) {
                std::fprintf(stderr, "minersim: %s: %s\n", value.c_str(), error.c_str());
                return 2;
            }
            continue;
        }
        std::fprintf(stderr, "minersim: unexpected argument '%s'\n", a.c_str());
        Usage(stderr);
        return 2;
    }
    if (specs.empty()) {
        std::fprintf(stderr, "minersim: no boards; give --farm FILE or --boards LINE\n");
        return 2;
    }

    // Every thread the farm starts inherits the blocked signals; only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // The mask must be set before farm.Start creates threads. A thread started earlier would not
    // have the signals blocked, and could take SIGINT with its default action and end the process
    // without farm.Stop.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // A large farm holds two listening sockets (and a datagram socket) per board.
    rlimit files{};
    // The soft limit is raised to the hard limit. If either call fails the failure is ignored, and
    // the farm starts under whatever limit is in force.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }

    sim::FarmOptions options;
    options.ports = opts.ports;
    options.mgmt = udp;
    sim::Farm farm(options);
    // The count is taken before specs is moved into AddBoards, because the moved-from vector must
    // not be read afterwards.
    const std::size_t count = specs.size();
    sim::AddBoards(farm, std::move(specs));
    if (!farm.Start(error)) {
        std::fprintf(stderr, "minersim: %s\n", error.c_str());
        return 1;
    }
    // The summary goes to standard error so that standard output carries only "ready". The flush
    // sends that line at once even when standard output is a pipe.
    std::fprintf(stderr, "minersim: %zu boards, API port %u, service port %u\n", count, farm.ports().api,
                 farm.ports().svc);
    std::printf("ready\n");
    std::fflush(stdout);

    int signal = 0;
    // This blocks until SIGINT or SIGTERM arrives. Which of the two came is not used; both lead to
    // Stop and exit 0.
    sigwait(&stopSignals, &signal);
    farm.Stop();
    return 0;
}
