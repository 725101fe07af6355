// The two log panes: plain text, highlight colours, lines from workers in order, and the
// debug pane's silence while hidden.
#include "farm/ui/log_pane.h"

#include <QTextBlock>
#include <QTextCursor>
#include <thread>

#include "farm/ui/pane_log_sink.h"
#include "support/window_harness.h"

namespace {

using farm_ui::LogPane;

// QTextCursor::charFormat reports the format of the character before the cursor, so setting the
// position to at + 1 reads the first character of the match. A text that is not found gives -1 and
// reads the format at position 0.
QColor ColourOf(LogPane& pane, const QString& text) {
    const int at = pane.toPlainText().indexOf(text);
    QTextCursor cursor(pane.document());
    cursor.setPosition(at + 1);
    return cursor.charFormat().foreground().color();
}

// The sink sends Debug lines to the first pane and Operation lines to the second. A trailing \r\n
// becomes a single line break, and markup in the text stays literal characters instead of being
// rendered.
TEST(LogPanes, HighlightedLinesTakeThePanesColourAndTextStaysPlain) {
    // The pane built with true is the one that drops lines while hidden, as the next test shows.
    LogPane debug(Qt::blue, true);
    LogPane operation(Qt::red, false);
    debug.show();
    operation.show();
    farm_ui::PaneLogSink sink(debug, operation);
    sink.Append(common::LogPane::Debug, "plain line\r\n", false);
    sink.Append(common::LogPane::Debug, "blue line\r\n", true);
    sink.Append(common::LogPane::Operation, "<b>red</b> &amp; line\r\n", true);
    // Settle lets queued appends reach the documents before they are read.
    gui_test::Settle();

    EXPECT_EQ(debug.toPlainText(), QStringLiteral("plain line\nblue line\n"));
    EXPECT_EQ(operation.toPlainText(), QStringLiteral("<b>red</b> &amp; line\n"));
    EXPECT_EQ(ColourOf(debug, QStringLiteral("blue line")), QColor(Qt::blue));
    EXPECT_NE(ColourOf(debug, QStringLiteral("plain line")), QColor(Qt::blue));
    EXPECT_EQ(ColourOf(operation, QStringLiteral("red")), QColor(Qt::red));
}

// Both panes start hidden. Only the debug pane loses "lost"; "seen" arrives after show() and is
// kept.
TEST(LogPanes, HiddenDebugPaneDropsLinesTheOperationPaneNever) {
    LogPane debug(Qt::blue, true);
    LogPane operation(Qt::red, false);
    debug.hide();
    operation.hide();
    debug.AppendLine("lost\r\n", false);
    operation.AppendLine("kept\r\n", false);
    debug.show();
    debug.AppendLine("seen\r\n", false);
    gui_test::Settle();
    EXPECT_EQ(debug.toPlainText(), QStringLiteral("seen\n"));
    EXPECT_EQ(operation.toPlainText(), QStringLiteral("kept\n"));
}

// 4 workers each append 500 lines with no locking on the caller's side. Lines from different
// workers may interleave, but each line must arrive whole and each worker's indices must stay in
// order.
TEST(LogPanes, LinesFromSeveralWorkersArriveWholeAndInEachWorkersOrder) {
    LogPane pane(Qt::red, false);
    pane.show();
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&pane, w] {
            for (int i = 0; i < 500; ++i)
                pane.AppendLine("w" + std::to_string(w) + " " + std::to_string(i) + "\r\n", false);
        });
    }
    for (auto& t : workers) t.join();
    gui_test::Settle();
    // SkipEmptyParts drops the empty piece after the final newline, so exactly 2000 lines are
    // expected.
    const QStringList lines = pane.toPlainText().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2000);
    std::vector<int> next(4, 0);
    for (const QString& line : lines) {
        const QStringList parts = line.split(' ');
        ASSERT_EQ(parts.size(), 2) << line.toStdString();
        // mid(1) strips the leading 'w'. For "w3 17", w is 3, and 17 must equal next[3] before it
        // is incremented.
        const int w = parts[0].mid(1).toInt();
        EXPECT_EQ(parts[1].toInt(), next[w]++) << line.toStdString();
    }
}

}  // namespace
