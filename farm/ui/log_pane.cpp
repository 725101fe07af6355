/*
 * Queues log lines from any thread under mutex_ and appends them on the window thread through
 * queued FlushTurn calls, at most kLogLinesPerTurn lines per turn. flushQueued_ keeps a single
 * turn queued at a time, and a turn that leaves lines behind queues the next one. Flush drains the
 * whole queue at once. Append inserts a batch as plain text, with a count of dropped lines first.
 */
#include "farm/ui/log_pane.h"

#include <QMetaObject>
#include <QScrollBar>
#include <QTextCursor>
#include <algorithm>

namespace farm_ui {

LogPane::LogPane(QColor highlightColor, bool dropWhileHidden, QWidget* parent)
    : QTextEdit(parent), highlightColor_(highlightColor), dropWhileHidden_(dropWhileHidden) {
    setReadOnly(true);
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // Auto scan runs for weeks; the oldest lines go rather than the memory.
    document()->setMaximumBlockCount(kMaxLogLines);
    // The pane's starting format. It is used for plain lines and as the base of the highlighted
    // format.
    normalFormat_ = currentCharFormat();
}

void LogPane::setVisible(bool visible) {
    shown_ = visible;
    QTextEdit::setVisible(visible);
}

void LogPane::AppendLine(std::string_view text, bool highlight) {
    // shown_ starts true, so a pane that has never been hidden keeps its lines.
    if (dropWhileHidden_ && !shown_.load()) return;
    QString line = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    line.remove(QLatin1Char('\r'));
    // One line alone never takes the whole budget.
    if (static_cast<std::size_t>(line.size()) > kMaxPendingLogChars / 4) {
        // The cut is at 1,048,576 UTF-16 units, a quarter of the 4,194,304 budget, and an ellipsis
        // line end is added.
        line.truncate(static_cast<qsizetype>(kMaxPendingLogChars / 4));
        line += QStringLiteral("...\n");
    }
    bool queue = false;
    {
        std::lock_guard lock(mutex_);
        // Example: with 4000 lines queued, the oldest goes before the new one is added, so the
        // queue never exceeds 4000. The same loop also drops old lines until the new line's
        // characters fit.
        while (!pending_.empty() && (pending_.size() >= kMaxPendingLogLines ||
                                     pendingChars_ + static_cast<std::size_t>(line.size()) > kMaxPendingLogChars)) {
            pendingChars_ -= static_cast<std::size_t>(pending_.front().text.size());
            pending_.pop_front();
            ++dropped_;
            droppedTotal_.fetch_add(1);
        }
        pendingChars_ += static_cast<std::size_t>(line.size());
        pending_.push_back({std::move(line), highlight});
        // Only the first line after a turn has emptied the queue schedules a new turn. Later lines
        // ride on that turn.
        if (!flushQueued_) {
            flushQueued_ = true;
            queue = true;
        }
    }
    if (queue) QMetaObject::invokeMethod(this, &LogPane::FlushTurn, Qt::QueuedConnection);
}

void LogPane::FlushTurn() {
    std::deque<Pending> lines;
    uint64_t dropped = 0;
    bool more = false;
    {
        std::lock_guard lock(mutex_);
        const std::size_t n = std::min(pending_.size(), kLogLinesPerTurn);
        for (std::size_t i = 0; i < n; ++i) {
            pendingChars_ -= static_cast<std::size_t>(pending_.front().text.size());
            lines.push_back(std::move(pending_.front()));
            pending_.pop_front();
        }
        dropped = dropped_;
        dropped_ = 0;
        more = !pending_.empty();
        // Cleared only when the queue is empty, so the next AppendLine queues a fresh turn.
        flushQueued_ = more;
    }
    // The next turn is queued before appending, so lines that arrive meanwhile still have a turn
    // waiting for them.
    if (more) QMetaObject::invokeMethod(this, &LogPane::FlushTurn, Qt::QueuedConnection);
    Append(lines, dropped);
}

void LogPane::Flush() {
    std::deque<Pending> lines;
    uint64_t dropped = 0;
    {
        std::lock_guard lock(mutex_);
        lines.swap(pending_);
        pendingChars_ = 0;
        dropped = dropped_;
        dropped_ = 0;
        // A turn already queued finds nothing and ends.
    }
    Append(lines, dropped);
}

void LogPane::Append(std::deque<Pending>& lines, uint64_t dropped) {
    if (lines.empty() && dropped == 0) return;
    QScrollBar* bar = verticalScrollBar();
    // Measured before inserting, so the view follows new lines only if it was already at the
    // bottom.
    const bool atEnd = bar->value() == bar->maximum();
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat highlighted = normalFormat_;
    highlighted.setForeground(highlightColor_);
    // The dropped count comes before the batch, in the normal format.
    if (dropped > 0) cursor.insertText(QStringLiteral("%1 lines dropped\n").arg(dropped), normalFormat_);
    for (const auto& p : lines) {
        // insertText keeps the text literal: device replies never become markup.
        cursor.insertText(p.text, p.highlight ? highlighted : normalFormat_);
    }
    cursor.endEditBlock();
    if (atEnd) bar->setValue(bar->maximum());
}

}  // namespace farm_ui
