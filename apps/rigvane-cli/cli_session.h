#pragma once
// The session of one rigvane-cli run: config.ini with the command line's overrides laid over
// it (never written back), and the program's session built for the command line, reporting
// through the log, prompter and observer the subcommand gives.
#include <memory>

#include "common/cli_options.h"
#include "common/log_sink.h"
#include "common/prompter.h"
#include "farm/app/rigvane_session.h"
#include "farm/core/config_store.h"
#include "link/stream_socket.h"

namespace rigvane_cli {

// config.ini as every subcommand reads it: the program-start values and the settings, with the
// command line's overrides laid over them. Nothing is written to the file.
class CliSettings {
public:
    explicit CliSettings(const common::CliCommon& common);

    farm::ConfigStore& config() { return config_; }
    // The connect time-out of single exchanges: --timeout, else the config's TIMEOUT.
    std::chrono::milliseconds ConnectTimeout() const;

private:
    farm::ConfigStore config_;
};

// Whether the run's completed scans go into the farm history (scan and serve do).
enum class History { Off, Record };

class CliSession {
public:
    CliSession(const common::CliCommon& common, common::LogSink& log, common::Prompter& prompter,
               farm_app::RigvaneObserver& observer, History history = History::Off);
    // Without an observer: nothing of a scan is shown.
    CliSession(const common::CliCommon& common, common::LogSink& log, common::Prompter& prompter,
               History history = History::Off);

    farm::ConfigStore& config() { return settings_.config(); }
    farm_app::RigvaneSession& session() { return *session_; }
    farm_app::RigvaneSession* operator->() { return session_.get(); }

private:
    farm_app::RigvaneObserver quiet_;
    CliSettings settings_;
    std::unique_ptr<farm_app::RigvaneSession> session_;
};

}  // namespace rigvane_cli
