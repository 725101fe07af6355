#include "common/log_sink.h"

#include <cstdio>

#include "common/safe_text.h"

namespace common {

void RecordingLogSink::Append(LogPane pane, std::string_view text, bool highlight) {
    std::lock_guard lock(mutex_);
    lines_.push_back({pane, std::string(text), highlight});
}

std::vector<LoggedLine> RecordingLogSink::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::string RecordingLogSink::Joined(LogPane pane) const {
    std::lock_guard lock(mutex_);
    std::string all;
    for (const auto& line : lines_) {
        if (line.pane == pane) all += line.text;
    }
    return all;
}

void RecordingLogSink::Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

void StreamLogSink::Append(LogPane pane, std::string_view text, bool /*highlight*/) {
    std::FILE* out = pane == LogPane::Operation ? operation_ : debug_;
    if (!out) return;
    std::lock_guard lock(mutex_);
    // Lines carry CR LF for the panes and files; a terminal wants LF. Device texts in them
    // (command output, names, replies) may hold escape sequences: shown, not obeyed.
    std::string plain;
    plain.reserve(text.size());
    for (char c : text) {
        if (c != '\r') plain += c;
    }
    plain = TerminalText(plain, true);
    std::fwrite(plain.data(), 1, plain.size(), out);
    std::fflush(out);
}

void Trace(std::string_view text) {
    const std::string shown = TerminalText(text, true);
    std::fwrite(shown.data(), 1, shown.size(), stderr);
    if (shown.empty() || shown.back() != '\n') std::fputc('\n', stderr);
}

}  // namespace common
