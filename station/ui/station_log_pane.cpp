/*
 * Buffers lines from any thread under a mutex and writes them on the pane's thread. Append queues
 * one FlushBatch while none is pending, and FlushBatch inserts up to 500 lines and requeues itself
 * while more wait; Flush empties the whole buffer at once. Insert writes through a cursor at the
 * document's end with a colour per line, then scrolls to the bottom. The document's block limit
 * and the halving of an overfull buffer cap memory.
 */
#include "station/ui/station_log_pane.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMetaObject>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

namespace station_ui {

StationLogPane::StationLogPane(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("logPane"));
    setReadOnly(true);
    setUndoRedoEnabled(false);
    // A monitor or a flood of command output runs for hours; the oldest lines go rather
    // than the memory.
    document()->setMaximumBlockCount(kMaxStationLogLines);
    // Captured once as the base for every line, so a red or green colour never carries over to the
    // next line.
    defaultFormat_ = currentCharFormat();
}

namespace {

// Lines appended per turn of the event loop.
constexpr std::size_t kBatchLines = 500;

}  // namespace

void StationLogPane::Append(std::string_view text, common::LineFormat format, bool) {
    QString line = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // Carriage returns are dropped, so CRLF replies add no stray characters.
    line.remove(QLatin1Char('\r'));
    bool queue = false;
    {
        std::lock_guard lock(mutex_);
        // Lines beyond what the pane keeps would only be trimmed again.
        if (pending_.size() >= static_cast<std::size_t>(kMaxStationLogLines)) {
            // At 20000 pending lines, the oldest 10000 are dropped before the new line goes in.
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(pending_.size() / 2));
        }
        pending_.push_back({std::move(line), format});
        // Only the Append that finds no flush queued posts one; FlushBatch clears the flag when it
        // takes the last lines.
        queue = !flushQueued_;
        flushQueued_ = true;
    }
    if (queue) QMetaObject::invokeMethod(this, &StationLogPane::FlushBatch, Qt::QueuedConnection);
}

// Flush leaves flushQueued_ set, so an already queued FlushBatch still runs, finds an empty
// buffer, clears the flag, and Insert ignores the empty batch.
void StationLogPane::Flush() {
    std::vector<Pending> lines;
    {
        std::lock_guard lock(mutex_);
        lines.swap(pending_);
    }
    Insert(lines);
}

void StationLogPane::FlushBatch() {
    std::vector<Pending> lines;
    bool more = false;
    {
        std::lock_guard lock(mutex_);
        // With 1200 lines pending, the passes take 500, then 500, then 200, and only the last
        // clears the flag.
        if (pending_.size() <= kBatchLines) {
            lines.swap(pending_);
            flushQueued_ = false;
        } else {
            lines.assign(std::make_move_iterator(pending_.begin()),
                         std::make_move_iterator(pending_.begin() + static_cast<long>(kBatchLines)));
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(kBatchLines));
            more = true;
        }
    }
    Insert(lines);
    // Requeueing instead of looping lets the event loop handle other events between batches.
    if (more) QMetaObject::invokeMethod(this, &StationLogPane::FlushBatch, Qt::QueuedConnection);
}

void StationLogPane::Insert(const std::vector<Pending>& lines) {
    if (lines.empty()) return;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // One layout pass per batch, and one trim of the oldest lines.
    cursor.beginEditBlock();
    for (const auto& p : lines) {
        QTextCharFormat f = defaultFormat_;
        if (p.format == common::LineFormat::Red) f.setForeground(QColor(255, 0, 0));
        if (p.format == common::LineFormat::Green) f.setForeground(QColor(0, 200, 0));
        // insertText keeps device replies literal.
        cursor.insertText(p.text, f);
    }
    cursor.endEditBlock();
    // Scrolls to the end after each batch.
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QColor StationLogPane::ColorOf(const QString& text) {
    // Only the first occurrence is looked at; the position is at + 1 because a cursor's charFormat
    // is that of the character before it.
    const int at = toPlainText().indexOf(text);
    if (at < 0) return {};
    QTextCursor c(document());
    c.setPosition(at + 1);
    return c.charFormat().foreground().color();
}

void StationLogPane::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copyAction = menu.addAction(QStringLiteral("复制"), this, &QPlainTextEdit::copy);
    // Copy is enabled only when text is selected.
    copyAction->setEnabled(textCursor().hasSelection());
    menu.addAction(QStringLiteral("选择全部内容"), this, &QPlainTextEdit::selectAll);
    menu.addSeparator();
    menu.addAction(QStringLiteral("清空全部内容"), this, &QPlainTextEdit::clear);
    menu.exec(event->globalPos());
}

}  // namespace station_ui
