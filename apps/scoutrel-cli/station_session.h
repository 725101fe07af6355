#pragma once
// The station's datagram side as the command-line program runs it: sockets, queue, dispatcher
// and listener for one subcommand, messages on standard error.
#include <cstdio>
#include <memory>
#include <string>

#include "common/cli_options.h"
#include "common/log_sink.h"
#include "common/prompter.h"
#include "link/datagram_station.h"
#include "station/core/datagram_routes.h"

namespace scoutrel_cli {

// Messages and log lines go to standard error; the subcommand's result goes to standard output.
class StderrPrompter : public common::Prompter {
public:
    void Inform(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    bool AskYesNo(const std::string&) override { return false; }
    bool AskOkCancel(const std::string&) override { return false; }
};

class StderrStationLog : public common::StationLogSink {
public:
    void Append(std::string_view text, common::LineFormat, bool) override {
        std::fwrite(text.data(), 1, text.size(), stderr);
    }
};

// Settings of Scoutrel's config.ini that the command line uses.
struct StationSettings {
    common::Lang lang = common::Lang::Cn;
    int netmask = -1;
    int ipBegin = -1;
    int ipEnd = -1;
};
StationSettings LoadStationSettings(const common::CliCommon& common);

class StationSession {
public:
    StationSession(const common::CliCommon& common, station::StationDatagramHooks& hooks);
    // The dispatcher calls the routes until it has ended.
    ~StationSession() { link_->Shutdown(); }
    // Opens the sending socket, starts the dispatcher and the listener. False after a message.
    bool Start(const StationSettings& settings);
    devlink::DatagramStation& link() { return *link_; }

private:
    StderrPrompter prompter_;
    StderrStationLog log_;
    std::unique_ptr<devlink::DatagramStation> link_;
    std::unique_ptr<station::StationDatagramRoutes> routes_;
    station::StationDatagramHooks& hooks_;
};

}  // namespace scoutrel_cli
