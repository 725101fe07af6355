#pragma once
// A read-only log pane. Lines arrive from any thread; they are queued and appended on the
// window thread in order, as plain text, so a busy scan never waits long on the window.
// The queue is bounded: a flood of lines drops the oldest queued ones and leaves one line
// that says how many went, as a terminal that cannot keep up would, so the window thread
// never has more than one bounded batch of work per flush.
#include <QTextCharFormat>
#include <QTextEdit>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace farm_ui {

inline constexpr int kMaxLogLines = 20000;
// Lines waiting for the window thread; beyond it the oldest are dropped.
inline constexpr std::size_t kMaxPendingLogLines = 4000;
// ... and the characters they may hold together: a line may carry a whole device reply.
inline constexpr std::size_t kMaxPendingLogChars = 4u * 1024 * 1024;
// The most lines one turn of the window's event loop appends; the rest wait for the next
// turn, so the user's input is taken in between whatever the rate of lines.
inline constexpr std::size_t kLogLinesPerTurn = 1000;

class LogPane : public QTextEdit {
    Q_OBJECT
public:
    // highlightColor paints highlighted lines; dropWhileHidden makes a hidden pane ignore lines.
    LogPane(QColor highlightColor, bool dropWhileHidden, QWidget* parent = nullptr);

    // Thread-safe.
    void AppendLine(std::string_view text, bool highlight);
    // Appends everything queued now; the window thread calls it (also used by tests).
    void Flush();

    // Only an explicit hide (the debug pane switched off) drops lines; a minimised window
    // keeps its panes as they are.
    void setVisible(bool visible) override;

    // Lines dropped from the queue since the pane was made (thread-safe).
    uint64_t droppedLines() const { return droppedTotal_.load(); }

private:
    struct Pending {
        QString text;
        bool highlight;
    };
    void FlushTurn();
    void Append(std::deque<Pending>& lines, uint64_t dropped);

    QColor highlightColor_;
    bool dropWhileHidden_;
    std::atomic<bool> shown_{true};
    std::atomic<uint64_t> droppedTotal_{0};
    std::mutex mutex_;
    std::deque<Pending> pending_;   // guarded by mutex_
    std::size_t pendingChars_ = 0;  // guarded by mutex_
    uint64_t dropped_ = 0;          // guarded by mutex_: dropped since the last flush
    bool flushQueued_ = false;      // guarded by mutex_
    QTextCharFormat normalFormat_;
};

}  // namespace farm_ui
