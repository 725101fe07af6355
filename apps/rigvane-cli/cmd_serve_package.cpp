// rigvane-cli serve-package FILE [--listen ADDR:PORT]: the package file server without the
// window, for a station that has none. Boards told to upgrade (CMD_Upgrade) pull FILE from it;
// it runs until SIGINT or SIGTERM and prints one line per transfer on standard error.
#include <arpa/inet.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "apps/rigvane-cli/cli_session.h"
#include "apps/rigvane-cli/commands.h"
#include "common/cli_args.h"
#include "common/ipv4.h"
#include "common/listen_address.h"
#include "common/safe_text.h"
#include "farm/core/upgrade_campaign.h"
#include "frontend/stop_signals.h"
#include "link/package_file_server.h"
#include "link/package_mapping.h"
#include "link/package_transfer.h"

namespace rigvane_cli {

namespace {

constexpr const char* kName = "rigvane-cli";
// Exit code for a refused name, an unreadable or empty package, or a server that could not listen;
// bad arguments return common::kExitUsage instead.
constexpr int kExitFailed = 1;
const char* const kUsage =
    "usage: rigvane-cli [common options] serve-package FILE [--listen ADDR:PORT]\n"
    "  --listen   IPv4:PORT or :PORT (every IPv4 address); default: every address on the\n"
    "             file-server port (--file-server-port, [NET] of config.ini, 2425);\n"
    "             port 0 takes a free port, printed on standard error\n";

// "127.0.0.1 id 1a2b name dev from 0: 200000 of 200000 bytes, uploaded"
std::string TransferLine(const devlink::TransferSummary& s) {
    // Bytes from the board's requested offset to the end of the package. An offset at or past the
    // size gives 0 instead of wrapping the unsigned subtraction: size 200000 and offset 50000 give
    // 150000, while offset 250000 gives 0.
    const uint64_t wanted = s.size > s.request.offset ? s.size - s.request.offset : 0;
    char text[256];
    // snprintf cuts a line that would pass 255 characters instead of overrunning text. The
    // requested name comes from the board, so it goes through TerminalText before it reaches the
    // terminal.
    std::snprintf(text, sizeof text, "%s id %x name %s from %llu: %llu of %llu bytes, %s", s.peer.c_str(),
                  s.request.identifier, common::TerminalText(s.request.name).c_str(),
                  static_cast<unsigned long long>(s.request.offset), static_cast<unsigned long long>(s.sent),
                  static_cast<unsigned long long>(wanted), devlink::TransferUploaded(s) ? "uploaded" : "failed");
    return text;
}

}  // namespace

int CmdServePackage(const common::CliCommon& common, const Args& args) {
    std::optional<std::string> file;
    std::optional<common::ListenAddress> listen;
    // The first non-option argument is FILE and a second one is refused. A repeated --listen
    // overwrites the earlier one, so the last one wins.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--listen") {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "%s: --listen needs ADDR:PORT\n%s", kName, kUsage);
                return common::kExitUsage;
            }
            listen = common::ParseListenAddress(args[++i]);
            if (listen && listen->host.empty()) listen->host = "0.0.0.0";
            // The boards fetch over IPv4 only.
            if (!listen || !common::ParseIpv4(listen->host)) {
                std::fprintf(stderr, "%s: --listen takes IPv4:PORT or :PORT, not %s\n", kName,
                             common::TerminalText(args[i]).c_str());
                return common::kExitUsage;
            }
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "%s: unknown option %s\n%s", kName, common::TerminalText(a).c_str(), kUsage);
            return common::kExitUsage;
        } else if (!file) {
            file = a;
        } else {
            std::fprintf(stderr, "%s: one package only\n%s", kName, kUsage);
            return common::kExitUsage;
        }
    }
    if (!file) {
        std::fputs(kUsage, stderr);
        return common::kExitUsage;
    }

    CliSettings settings(common);
    // The language only picks the refusal messages below; the server's own messages are fixed to
    // English further down.
    const common::Lang lang = settings.config().Language();
    // The checks the upgrade dialog makes before a package is offered to the boards.
    if (!devlink::CheckPackageName(*file).accepted) {
        std::fprintf(stderr, "%s: %s\n", kName, devlink::kPackageNameRefused.in(lang));
        return kExitFailed;
    }
    {
        // The PackageFile lives in this block only, so it is destroyed before the server is built;
        // it serves only to check that the file opens and is not empty.
        devlink::PackageFile package;
        if (package.Open(*file) != devlink::PackageFile::OpenResult::Opened) {
            std::fprintf(stderr, "%s: %s\n", kName, farm::kPackageNotReadable.in(lang));
            return kExitFailed;
        }
        if (package.size() == 0) {
            std::fprintf(stderr, "%s: %s\n", kName, farm::kPackageEmpty.in(lang));
            return kExitFailed;
        }
    }

    devlink::FileServerOptions options;
    options.bindAddress = listen ? listen->host : "0.0.0.0";
    // Without --listen the port comes from the config's file-server port. Port 0 lets the system
    // choose, which is why the startup line prints server.port() and not options.port.
    options.port = listen ? static_cast<uint16_t>(listen->port) : settings.config().Ports().fileServer;
    options.messageLang = common::Lang::En;
    devlink::PackageFileServer server(options);
    // The one mutex both keeps the transfer lines and the startup line from interleaving on stderr
    // and guards stop for the condition variable.
    std::mutex mutex;  // keeps the lines whole
    server.SetTransferEnded([&](const devlink::TransferSummary& s) {
        std::lock_guard lock(mutex);
        std::fprintf(stderr, "%s\n", TransferLine(s).c_str());
        std::fflush(stderr);
    });

    std::condition_variable stopped;
    bool stop = false;
    // stop is set under the mutex before the notify, so the waiter cannot test the flag, miss the
    // change and then sleep. The handlers are in place before Start, so an early signal is kept
    // and not lost.
    frontend::StopSignals signals([&](int) {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        stopped.notify_all();
    });
    // A failure to listen has been told on standard error already.
    if (server.Start() != devlink::FileServerStart::Started) return kExitFailed;
    // The package path is handed to the server only once listening has succeeded.
    server.SetPackagePath(*file);
    {
        std::lock_guard lock(mutex);
        std::fprintf(stderr, "%s: serving %s on %s:%u\n", kName, common::TerminalText(*file).c_str(),
                     options.bindAddress.c_str(), static_cast<unsigned>(server.port()));
        std::fflush(stderr);
    }
    {
        std::unique_lock lock(mutex);
        // The predicate covers spurious wakeups and a signal that arrived before this wait began.
        stopped.wait(lock, [&] { return stop; });
    }
    // The server is stopped before the final line; a stop by signal counts as success and returns
    // 0.
    server.Stop();
    std::fprintf(stderr, "%s: stopped by signal %d\n", kName, signals.received());
    return 0;
}

}  // namespace rigvane_cli
