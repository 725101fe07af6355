/*
 * CliSettings loads config.ini under the command line's overrides in its constructor. CliSession
 * passes that store to a RigvaneSession built for the command line and starts it at once.
 */
#include "apps/rigvane-cli/cli_session.h"

namespace rigvane_cli {

CliSettings::CliSettings(const common::CliCommon& common) : config_(farm::ConfigStore::DefaultPath(common.config)) {
    config_.SetOverrides(common::OverridesOf(common));
    config_.LoadProgramStart();
    config_.LoadSettings();
}

std::chrono::milliseconds CliSettings::ConnectTimeout() const { return config_.ConnectTimeout(); }

CliSession::CliSession(const common::CliCommon& common, common::LogSink& log, common::Prompter& prompter,
                       farm_app::RigvaneObserver& observer, History history)
    : settings_(common) {
    // The front end is always CommandLine; History::Record only switches recordHistory on.
    farm_app::RigvaneSessionOptions options;
    options.frontEnd = farm_app::FrontEnd::CommandLine;
    options.recordHistory = history == History::Record;
    session_ = std::make_unique<farm_app::RigvaneSession>(settings_.config(), log, prompter, observer, options);
    session_->Start();
}

// quiet_ is declared before settings_ and session_, so the target constructor builds it before the
// session is given the reference.
CliSession::CliSession(const common::CliCommon& common, common::LogSink& log, common::Prompter& prompter,
                       History history)
    : CliSession(common, log, prompter, quiet_, history) {}

}  // namespace rigvane_cli
