#pragma once
// The station's log pane (`CRichEditEx`): it only grows; each line is added at the end in the
// pane's default format, red or green, and the pane scrolls to the end. Lines come from any
// thread and are appended on the window thread in order, as plain text. Its context menu
// copies, selects all and clears.
#include <QTextCharFormat>
#include <QTextEdit>
#include <mutex>
#include <vector>

#include "common/log_sink.h"

namespace station_ui {

class StationLogPane : public QTextEdit, public common::StationLogSink {
    Q_OBJECT
public:
    explicit StationLogPane(QWidget* parent = nullptr);

    // Thread-safe; the copy to log.txt is the session's.
    void Append(std::string_view text, common::LineFormat format, bool copyToFile) override;
    // Appends what is queued now (the window thread; tests).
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
    std::mutex mutex_;
    std::vector<Pending> pending_;  // guarded by mutex_
    bool flushQueued_ = false;      // guarded by mutex_
    QTextCharFormat defaultFormat_;
};

}  // namespace station_ui
