/*
 * Keeps line edits to a single line by stripping carriage returns, line feeds and NUL characters
 * on every text change. Install adds one application-wide filter that calls Keep for each line
 * edit when it is polished. A property flag on the application and on each edit turns repeated
 * calls into no-ops.
 */
#include "farm/ui/single_line_fields.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QVariant>

namespace farm_ui {
namespace {

constexpr const char* kKeptProperty = "singleLineKept";

QString WithoutLineBreaks(const QString& text) {
    QString out = text;
    out.remove(QLatin1Char('\r'));
    out.remove(QLatin1Char('\n'));
    out.remove(QChar(QChar::Null));
    return out;
}

}  // namespace

void SingleLineFields::Install() {
    if (!qApp || qApp->property(kKeptProperty).toBool()) return;
    qApp->setProperty(kKeptProperty, true);
    qApp->installEventFilter(new SingleLineFields(qApp));
}

void SingleLineFields::Keep(QLineEdit* edit) {
    if (!edit || edit->property(kKeptProperty).toBool()) return;
    edit->setProperty(kKeptProperty, true);
    const auto clean = [edit](const QString& text) {
        const QString kept = WithoutLineBreaks(text);
        if (kept == text) return;
        // The cursor moves back by the breaks removed before it. For text "ab\ncd" with the cursor
        // at 4, the left part "ab\nc" shrinks to 3, so the cursor lands at 3, after 'c' in "abcd".
        const int cursor =
            edit->cursorPosition() - static_cast<int>(text.left(edit->cursorPosition()).size() -
                                                      WithoutLineBreaks(text.left(edit->cursorPosition())).size());
        // setText fires textChanged again, but the cleaned text has nothing left to strip, so the
        // re-entry returns early.
        edit->setText(kept);
        edit->setCursorPosition(cursor);
    };
    QObject::connect(edit, &QLineEdit::textChanged, edit, clean);
    clean(edit->text());
}

bool SingleLineFields::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Polish) {
        if (auto* edit = qobject_cast<QLineEdit*>(watched)) Keep(edit);
    }
    // The filter never consumes an event.
    return QObject::eventFilter(watched, event);
}

}  // namespace farm_ui
