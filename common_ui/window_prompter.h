#pragma once
// Message boxes for the core, shown over a window. A worker's box is shown on the window's
// thread and the worker waits for the answer; once the window is closing, waiting and later
// questions are answered "no" at once so that no worker holds up the shutdown.
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

#include "common/prompter.h"

namespace common_ui {

// How the box of each purpose looks.
struct BoxLook {
    QString caption;
    QMessageBox::Icon icon = QMessageBox::Information;
};

class BoxLooks {
public:
    // Every purpose under one caption, with the usual icon of its kind.
    explicit BoxLooks(const QString& caption = {});
    BoxLooks& Set(common::BoxPurpose purpose, const QString& caption);
    BoxLooks& Set(common::BoxPurpose purpose, BoxLook look);
    const BoxLook& Of(common::BoxPurpose purpose) const { return looks_[static_cast<std::size_t>(purpose)]; }

private:
    std::array<BoxLook, 5> looks_;
};

class WindowPrompter : public QObject, public common::Prompter {
    Q_OBJECT
public:
    explicit WindowPrompter(QWidget* window = nullptr, BoxLooks looks = BoxLooks());
    ~WindowPrompter() override;

    // The window the boxes belong to; it may come after the prompter, and may go before it.
    void SetWindow(QWidget* window) { window_ = window; }

    void Inform(const std::string& text) override;
    void ReportSuccess(const std::string& text) override;
    void ReportFailure(const std::string& text) override;
    bool AskYesNo(const std::string& text) override;
    bool AskOkCancel(const std::string& text) override;

    // Answers every waiting and later question from a worker with "no".
    void Close();

private:
    struct Request {
        bool done = false;
        bool answer = false;
    };
    bool Ask(common::BoxPurpose purpose, const std::string& text);
    bool Show(common::BoxPurpose purpose, const QString& text);

    QPointer<QWidget> window_;
    const BoxLooks looks_;
    std::mutex mutex_;
    std::condition_variable answered_;
    std::set<std::shared_ptr<Request>> waiting_;  // guarded by mutex_
    bool closing_ = false;                        // guarded by mutex_
};

}  // namespace common_ui
