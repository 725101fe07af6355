#pragma once
// The station's log pane (`CRichEditEx`): each line is added at the end in the pane's default
// format, red or green, and the pane scrolls to the end. Lines come from any thread and are
// appended on the window thread in order, as plain text, a batch at a time so that a flood of
// reports never holds the window. It keeps the newest lines only (log.txt keeps every line
// marked for it). Its context menu copies, selects all and clears.
#include <QPlainTextEdit>
#include <QTextCharFormat>
#include <mutex>
#include <vector>

#include "common/log_sink.h"

namespace station_ui {

// Lines kept in the pane, as Rigvane's panes keep them.
inline constexpr int kMaxStationLogLines = 20000;

class StationLogPane : public QPlainTextEdit, public common::StationLogSink {
    Q_OBJECT
public:
    explicit StationLogPane(QWidget* parent = nullptr);

    // Thread-safe; the copy to log.txt is the session's.
    void Append(std::string_view text, common::LineFormat format, bool copyToFile) override;
    // Appends everything queued now (the window thread; tests).
    void Flush();
    // The format of each character range, for tests: the colour of the text's first character.
    QColor ColorOf(const QString& text);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct Pending {
        QString text;
        common::LineFormat format;
    };
    // Appends up to one batch and queues itself again while lines remain.
    void FlushBatch();
    void Insert(const std::vector<Pending>& lines);
    std::mutex mutex_;
    std::vector<Pending> pending_;  // guarded by mutex_
    bool flushQueued_ = false;      // guarded by mutex_
    QTextCharFormat defaultFormat_;
};

}  // namespace station_ui
