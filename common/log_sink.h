#pragma once
// Where the core's log lines go. The windows implement it with their panes, the command-line
// programs with standard streams, tests with recorders. Text is plain text, never markup:
// device replies flow into it.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// Rigvane has two panes; Scoutrel has one pane with three line formats.
enum class LogPane { Debug, Operation };
enum class LineFormat { Default = 0, Red = 1, Green = 2 };

class LogSink {
public:
    virtual ~LogSink() = default;
    // Rigvane: highlight is blue in the debug pane and red in the operation pane.
    virtual void Append(LogPane pane, std::string_view text, bool highlight) = 0;
};

class StationLogSink {
public:
    virtual ~StationLogSink() = default;
    // Scoutrel: format 0/1/2; copyToFile also appends the line to log.txt.
    virtual void Append(std::string_view text, LineFormat format, bool copyToFile) = 0;
};

// Keeps every line; for tests and for callers that print after the fact.
struct LoggedLine {
    LogPane pane;
    std::string text;
    bool highlight;
};

class RecordingLogSink : public LogSink {
public:
    void Append(LogPane pane, std::string_view text, bool highlight) override;
    std::vector<LoggedLine> Lines() const;
    std::string Joined(LogPane pane) const;  // every line of one pane, in order
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<LoggedLine> lines_;
};

// Writes operation lines to one stream and debug lines to another (or drops them).
class StreamLogSink : public LogSink {
public:
    StreamLogSink(std::FILE* operation, std::FILE* debug) : operation_(operation), debug_(debug) {}
    void Append(LogPane pane, std::string_view text, bool highlight) override;

private:
    std::mutex mutex_;
    std::FILE* operation_;
    std::FILE* debug_;
};

// Socket-level trouble goes here: standard error stands in for the system's debug output.
void Trace(std::string_view text);

}  // namespace common
