#include "station/ui/station_log_pane.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMetaObject>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

namespace station_ui {

StationLogPane::StationLogPane(QWidget* parent) : QTextEdit(parent) {
    setObjectName(QStringLiteral("logPane"));
    setReadOnly(true);
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    defaultFormat_ = currentCharFormat();
}

void StationLogPane::Append(std::string_view text, common::LineFormat format, bool) {
    QString line = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    line.remove(QLatin1Char('\r'));
    bool queue = false;
    {
        std::lock_guard lock(mutex_);
        pending_.push_back({std::move(line), format});
        queue = !flushQueued_;
        flushQueued_ = true;
    }
    if (queue) QMetaObject::invokeMethod(this, &StationLogPane::Flush, Qt::QueuedConnection);
}

void StationLogPane::Flush() {
    std::vector<Pending> lines;
    {
        std::lock_guard lock(mutex_);
        lines.swap(pending_);
        flushQueued_ = false;
    }
    if (lines.empty()) return;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    for (const auto& p : lines) {
        QTextCharFormat f = defaultFormat_;
        if (p.format == common::LineFormat::Red) f.setForeground(QColor(255, 0, 0));
        if (p.format == common::LineFormat::Green) f.setForeground(QColor(0, 200, 0));
        // insertText keeps device replies literal.
        cursor.insertText(p.text, f);
    }
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QColor StationLogPane::ColorOf(const QString& text) {
    const int at = toPlainText().indexOf(text);
    if (at < 0) return {};
    QTextCursor c(document());
    c.setPosition(at + 1);
    return c.charFormat().foreground().color();
}

void StationLogPane::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copyAction = menu.addAction(QStringLiteral("复制"), this, &QTextEdit::copy);
    copyAction->setEnabled(textCursor().hasSelection());
    menu.addAction(QStringLiteral("选择全部内容"), this, &QTextEdit::selectAll);
    menu.addSeparator();
    menu.addAction(QStringLiteral("清空全部内容"), this, &QTextEdit::clear);
    menu.exec(event->globalPos());
}

}  // namespace station_ui
