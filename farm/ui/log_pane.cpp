#include "farm/ui/log_pane.h"

#include <QMetaObject>
#include <QScrollBar>
#include <QTextCursor>

namespace farm_ui {

LogPane::LogPane(QColor highlightColor, bool dropWhileHidden, QWidget* parent)
    : QTextEdit(parent), highlightColor_(highlightColor), dropWhileHidden_(dropWhileHidden) {
    setReadOnly(true);
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // Auto scan runs for weeks; the oldest lines go rather than the memory.
    document()->setMaximumBlockCount(kMaxLogLines);
    normalFormat_ = currentCharFormat();
}

void LogPane::setVisible(bool visible) {
    shown_ = visible;
    QTextEdit::setVisible(visible);
}

void LogPane::AppendLine(std::string_view text, bool highlight) {
    if (dropWhileHidden_ && !shown_.load()) return;
    QString line = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    line.remove(QLatin1Char('\r'));
    bool queue = false;
    {
        std::lock_guard lock(mutex_);
        pending_.push_back({std::move(line), highlight});
        if (!flushQueued_) {
            flushQueued_ = true;
            queue = true;
        }
    }
    if (queue) QMetaObject::invokeMethod(this, &LogPane::Flush, Qt::QueuedConnection);
}

void LogPane::Flush() {
    std::vector<Pending> lines;
    {
        std::lock_guard lock(mutex_);
        lines.swap(pending_);
        flushQueued_ = false;
    }
    if (lines.empty()) return;
    QScrollBar* bar = verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat highlighted = normalFormat_;
    highlighted.setForeground(highlightColor_);
    for (const auto& p : lines) {
        // insertText keeps the text literal: device replies never become markup.
        cursor.insertText(p.text, p.highlight ? highlighted : normalFormat_);
    }
    if (atEnd) bar->setValue(bar->maximum());
}

}  // namespace farm_ui
