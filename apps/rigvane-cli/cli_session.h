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

namespace rigvane_cli {

class CliSession {
public:
    CliSession(const common::CliCommon& common, common::LogSink& log, common::Prompter& prompter,
               farm_app::RigvaneObserver& observer);
    // Without an observer: nothing of a scan is shown.
    CliSession(const common::CliCommon& common, common::LogSink& log, common::Prompter& prompter);

    farm::ConfigStore& config() { return config_; }
    farm_app::RigvaneSession& session() { return *session_; }
    farm_app::RigvaneSession* operator->() { return session_.get(); }

private:
    farm_app::RigvaneObserver quiet_;
    farm::ConfigStore config_;
    std::unique_ptr<farm_app::RigvaneSession> session_;
};

}  // namespace rigvane_cli
