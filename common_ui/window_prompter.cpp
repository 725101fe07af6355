/*
 * Maps each box purpose to a caption and icon, then shows message boxes for the core over the
 * window. A question asked on the prompter's own thread is shown directly; one from another thread
 * is queued to that thread as a Request, and the asker sleeps on answered_ until the box answers
 * or Close marks it done. mutex_ guards closing_, waiting_ and each Request's fields, so Close and
 * the queued call agree on which answer stands.
 */
#include "common_ui/window_prompter.h"

#include <QMetaObject>
#include <QThread>

#include "common_ui/plain_message.h"

namespace common_ui {

using common::BoxPurpose;

namespace {
// Failure gets a warning icon and the two questions a question icon; Inform and Success fall
// through to the information icon below the switch.
QMessageBox::Icon UsualIcon(BoxPurpose purpose) {
    switch (purpose) {
        case BoxPurpose::Failure:
            return QMessageBox::Warning;
        case BoxPurpose::YesNo:
        case BoxPurpose::OkCancel:
            return QMessageBox::Question;
        case BoxPurpose::Inform:
        case BoxPurpose::Success:
            break;
    }
    return QMessageBox::Information;
}
}  // namespace

BoxLooks::BoxLooks(const QString& caption) {
    for (BoxPurpose p :
         {BoxPurpose::Inform, BoxPurpose::Success, BoxPurpose::Failure, BoxPurpose::YesNo, BoxPurpose::OkCancel}) {
        looks_[static_cast<std::size_t>(p)] = {caption, UsualIcon(p)};
    }
}

// Changes only the caption and keeps the icon the constructor chose; returning *this lets calls be
// chained.
BoxLooks& BoxLooks::Set(BoxPurpose purpose, const QString& caption) {
    looks_[static_cast<std::size_t>(purpose)].caption = caption;
    return *this;
}

BoxLooks& BoxLooks::Set(BoxPurpose purpose, BoxLook look) {
    looks_[static_cast<std::size_t>(purpose)] = std::move(look);
    return *this;
}

WindowPrompter::WindowPrompter(QWidget* window, BoxLooks looks) : window_(window), looks_(std::move(looks)) {}

WindowPrompter::~WindowPrompter() { Close(); }

void WindowPrompter::Inform(const std::string& text) { Ask(BoxPurpose::Inform, text); }
void WindowPrompter::ReportSuccess(const std::string& text) { Ask(BoxPurpose::Success, text); }
void WindowPrompter::ReportFailure(const std::string& text) { Ask(BoxPurpose::Failure, text); }
bool WindowPrompter::AskYesNo(const std::string& text) { return Ask(BoxPurpose::YesNo, text); }
bool WindowPrompter::AskOkCancel(const std::string& text) { return Ask(BoxPurpose::OkCancel, text); }
// Only the two question purposes pass the box's answer on; every other purpose reports true, even
// when Ask returned false because the prompter was closing.
bool WindowPrompter::Captioned(BoxPurpose purpose, const std::string& caption, const std::string& text) {
    const bool answer = Ask(purpose, text, caption);
    return purpose == BoxPurpose::YesNo || purpose == BoxPurpose::OkCancel ? answer : true;
}

bool WindowPrompter::Show(BoxPurpose purpose, const QString& text, const QString& captionOfText) {
    BoxLook look = looks_.Of(purpose);
    if (!captionOfText.isEmpty()) look.caption = captionOfText;
    // Workers' boxes carry device texts (an announcing board's address): plain text.
    switch (purpose) {
        case BoxPurpose::YesNo:
            return PlainMessage(window_, look.icon, look.caption, text, QMessageBox::Yes | QMessageBox::No) ==
                   QMessageBox::Yes;
        case BoxPurpose::OkCancel:
            return PlainMessage(window_, look.icon, look.caption, text, QMessageBox::Ok | QMessageBox::Cancel) ==
                   QMessageBox::Ok;
        case BoxPurpose::Inform:
        case BoxPurpose::Success:
        case BoxPurpose::Failure:
            break;
    }
    PlainMessage(window_, look.icon, look.caption, text);
    return true;
}

bool WindowPrompter::Ask(BoxPurpose purpose, const std::string& text, const std::string& caption) {
    const QString shown = QString::fromStdString(text);
    const QString shownCaption = QString::fromStdString(caption);
    // On the prompter's own thread the box is shown directly, because waiting here for a queued
    // call would never end; the closing check still refuses boxes after Close.
    if (QThread::currentThread() == thread()) {
        {
            std::lock_guard lock(mutex_);
            if (closing_) return false;
        }
        return Show(purpose, shown, shownCaption);
    }

    // Shared ownership keeps the Request alive in both waiting_ and the queued lambda, whichever
    // lets go last.
    auto request = std::make_shared<Request>();
    {
        std::lock_guard lock(mutex_);
        if (closing_) return false;
        waiting_.insert(request);
    }
    QMetaObject::invokeMethod(
        this,
        [this, purpose, shown, shownCaption, request] {
            {
                std::lock_guard lock(mutex_);
                if (request->done) return;  // answered by Close while queued
            }
            const bool answer = Show(purpose, shown, shownCaption);
            std::lock_guard lock(mutex_);
            // Close may have marked the request done while the box was open; its false answer then
            // stands and the box's answer is dropped.
            if (!request->done) {
                request->done = true;
                request->answer = answer;
            }
            answered_.notify_all();
        },
        Qt::QueuedConnection);

    std::unique_lock lock(mutex_);
    answered_.wait(lock, [&] { return request->done; });
    waiting_.erase(request);
    return request->answer;
}

void WindowPrompter::Close() {
    std::lock_guard lock(mutex_);
    closing_ = true;
    // Each waiting asker wakes with answer false; later calls to Ask see closing_ and return false
    // without queueing.
    for (const auto& r : waiting_) r->done = true;  // answer stays false
    answered_.notify_all();
}

}  // namespace common_ui
