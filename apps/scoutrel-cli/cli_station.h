#pragma once
// The station session as the command-line program runs it: messages and log lines on
// standard error (or standard output for the lines a subcommand reports), the station's own
// config.ini when one exists, and a listener whatever the station mode.
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "common/cli_options.h"
#include "common/log_sink.h"
#include "common/safe_text.h"
#include "frontend/stream_prompter.h"
#include "station/core/list_sort.h"
#include "station/core/station_session.h"

namespace scoutrel_cli {

// Log lines to a stream; remembers whether a red line (a failure) was written. Board texts in
// the lines reach the terminal escaped, as rigvane-cli writes them.
class StreamStationLog : public common::StationLogSink {
public:
    explicit StreamStationLog(std::FILE* out) : out_(out) {}
    void Append(std::string_view text, common::LineFormat format, bool) override {
        std::lock_guard lock(mutex_);
        if (muted_) return;
        const std::string shown = common::TerminalText(text, true);
        std::fwrite(shown.data(), 1, shown.size(), out_);
        std::fflush(out_);
        if (!shown.empty()) lineOpen_ = shown.back() != '\n';
        if (format == common::LineFormat::Red) failed_ = true;
    }
    // A line of the program's own, on a line of its own even after a station line that does
    // not end its line.
    void WriteOwnLine(const std::string& line) {
        std::lock_guard lock(mutex_);
        if (lineOpen_) std::fputs("\n", out_);
        lineOpen_ = false;
        std::fprintf(out_, "%s\n", line.c_str());
        std::fflush(out_);
    }
    // While the board is looked for, the search's own lines are left out of the result.
    void SetMuted(bool muted) {
        std::lock_guard lock(mutex_);
        muted_ = muted;
    }
    bool failed() const {
        std::lock_guard lock(mutex_);
        return failed_;
    }

private:
    mutable std::mutex mutex_;
    std::FILE* out_;
    bool failed_ = false;
    bool muted_ = false;
    bool lineOpen_ = false;
};

// The station's config.ini: --config, else an existing one beside the program or in the
// user's folder; empty when there is none (a command line run creates no folders).
std::string StationConfigPath(const common::CliCommon& common);

// A session over that config, the common options applied; Start() still to be called.
std::unique_ptr<station::StationSession> MakeSession(const common::CliCommon& common, common::StationLogSink& log,
                                                     common::Prompter& prompter,
                                                     station::StationObserver* observer = nullptr);

}  // namespace scoutrel_cli

namespace scoutrel_cli {

// MAC text as the list shows it: 12 hex digits, upper case. False for anything else.
bool NormalizeMac(std::string& mac);

// The board a subcommand works on: the MAC given, or else the only board that answers a
// search within the time-out. False after a message on standard error.
bool ResolveBoard(station::StationSession& session, const std::string& mac, int timeoutMs, station::BoardTarget& out);

}  // namespace scoutrel_cli
