#pragma once
// A read-only log pane. Lines arrive from any thread; they are queued and appended on the
// window thread in order, as plain text, so a busy scan never waits long on the window.
#include <QTextCharFormat>
#include <QTextEdit>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace farm_ui {

inline constexpr int kMaxLogLines = 20000;

class LogPane : public QTextEdit {
    Q_OBJECT
public:
    // highlightColor paints highlighted lines; dropWhileHidden makes a hidden pane ignore lines.
    LogPane(QColor highlightColor, bool dropWhileHidden, QWidget* parent = nullptr);

    // Thread-safe.
    void AppendLine(std::string_view text, bool highlight);
    // Appends what is queued now; the window thread calls it (also used by tests).
    void Flush();

    // Only an explicit hide (the debug pane switched off) drops lines; a minimised window
    // keeps its panes as they are.
    void setVisible(bool visible) override;

private:
    struct Pending {
        QString text;
        bool highlight;
    };
    QColor highlightColor_;
    bool dropWhileHidden_;
    std::atomic<bool> shown_{true};
    std::mutex mutex_;
    std::vector<Pending> pending_;
    bool flushQueued_ = false;  // guarded by mutex_
    QTextCharFormat normalFormat_;
};

}  // namespace farm_ui
