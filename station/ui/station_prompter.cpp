/*
 * Shows Qt message boxes for the common Prompter interface and lets worker threads wait for the
 * answer. Ask calls Show directly when it runs on the thread this object lives in. From any other
 * thread it queues a lambda to that thread and blocks on answered_ until the lambda stores the
 * result or Close bumps generation_. Close sets closing_, so later asks, and queued lambdas that
 * have not run yet, return false without showing a box.
 */
#include "station/ui/station_prompter.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <memory>

namespace station_ui {

bool StationPrompter::Show(int kind, const QString& text) {
    // Information boxes have no caption; the questions carry "Question".
    if (kind == 0) {
        QMessageBox::information(window_, QString(), text);
        return true;
    }
    const auto buttons = kind == 1 ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok | QMessageBox::Cancel;
    const auto yes = kind == 1 ? QMessageBox::Yes : QMessageBox::Ok;
    // True only for the affirmative button, so closing the box or pressing Escape counts as "no".
    return QMessageBox::question(window_, QStringLiteral("Question"), text, buttons) == yes;
}

bool StationPrompter::Ask(int kind, const std::string& text) {
    const QString shown = QString::fromStdString(text);
    // On the object's own thread the call must not queue and wait: the queued lambda would need
    // this same thread, so the wait would never end.
    if (QThread::currentThread() == thread()) {
        {
            std::lock_guard lock(mutex_);
            if (closing_) return false;
        }
        return Show(kind, shown);
    }
    struct Answer {
        bool done = false;
        bool value = false;
    };
    // Shared so the lambda can still write its answer after Ask has returned because Close
    // released it.
    auto answer = std::make_shared<Answer>();
    long generation;
    {
        std::lock_guard lock(mutex_);
        if (closing_) return false;
        // Taken before posting, so a Close that comes after this point always changes generation_
        // and ends the wait below.
        generation = generation_;
    }
    QMetaObject::invokeMethod(
        this,
        [this, kind, shown, answer] {
            {
                std::lock_guard lock(mutex_);
                if (closing_) return;
            }
            // Called without mutex_ held: the box runs a modal loop, and holding the lock through
            // it would block Close and every other Ask.
            const bool v = Show(kind, shown);
            std::lock_guard lock(mutex_);
            answer->value = v;
            answer->done = true;
            answered_.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(mutex_);
    answered_.wait(lock, [&] { return answer->done || generation_ != generation; });
    // False when Close released the wait, even if a box was already on screen.
    return answer->done && answer->value;
}

void StationPrompter::Close() {
    std::lock_guard lock(mutex_);
    closing_ = true;
    ++generation_;
    answered_.notify_all();
}

}  // namespace station_ui
