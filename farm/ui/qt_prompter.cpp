/*
 * Shows the core's messages and questions as message boxes on the thread this object lives on. A
 * call from that thread shows the box at once. A call from any other thread queues the box onto
 * that thread and waits on the condition variable until the queued call or Close marks its Request
 * done. After Close, every waiting and later call returns false without showing a box. The
 * destructor calls Close.
 */
#include "farm/ui/qt_prompter.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include "farm/ui/plain_message.h"

namespace farm_ui {

QtPrompter::QtPrompter(QWidget* window, QString caption) : window_(window), caption_(std::move(caption)) {}

QtPrompter::~QtPrompter() { Close(); }

void QtPrompter::Inform(const std::string& text) { Ask(Kind::Inform, text); }
bool QtPrompter::AskYesNo(const std::string& text) { return Ask(Kind::YesNo, text); }
bool QtPrompter::AskOkCancel(const std::string& text) { return Ask(Kind::OkCancel, text); }

bool QtPrompter::Show(Kind kind, const QString& text) {
    switch (kind) {
        // Workers' questions carry device texts (an announcing board's address): plain text.
        case Kind::Inform:
            PlainMessage(window_, QMessageBox::Information, caption_, text);
            return true;
        case Kind::YesNo:
            return PlainMessage(window_, QMessageBox::Question, caption_, text, QMessageBox::Yes | QMessageBox::No) ==
                   QMessageBox::Yes;
        case Kind::OkCancel:
            return PlainMessage(window_, QMessageBox::Question, caption_, text,
                                QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    }
    // Reached only for a kind value outside the three enumerators.
    return false;
}

bool QtPrompter::Ask(Kind kind, const std::string& text) {
    const QString shown = QString::fromStdString(text);
    // On the object's own thread the box is shown directly. Queuing and then waiting here would
    // block the very thread that has to run the queued call.
    if (QThread::currentThread() == thread()) {
        {
            std::lock_guard lock(mutex_);
            if (closing_) return false;
        }
        return Show(kind, shown);
    }

    // Shared so that the queued call keeps the request alive even if Close lets Ask return before
    // that call runs.
    auto request = std::make_shared<Request>();
    {
        std::lock_guard lock(mutex_);
        if (closing_) return false;
        waiting_.insert(request);
    }
    QMetaObject::invokeMethod(
        this,
        [this, kind, shown, request] {
            {
                std::lock_guard lock(mutex_);
                if (request->done) return;  // answered by Close while queued
            }
            const bool answer = Show(kind, shown);
            std::lock_guard lock(mutex_);
            // Close may have marked the request done while the box was open. The user's answer is
            // then dropped and the answer stays false.
            if (!request->done) {
                request->done = true;
                request->answer = answer;
            }
            answered_.notify_all();
        },
        Qt::QueuedConnection);

    std::unique_lock lock(mutex_);
    // Wakes on the queued call's answer or on Close.
    answered_.wait(lock, [&] { return request->done; });
    waiting_.erase(request);
    return request->answer;
}

void QtPrompter::Close() {
    std::lock_guard lock(mutex_);
    closing_ = true;
    for (const auto& r : waiting_) r->done = true;  // answer stays false
    answered_.notify_all();
}

}  // namespace farm_ui
