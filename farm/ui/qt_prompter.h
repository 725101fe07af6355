#pragma once
// Message boxes and questions for the core. A worker's question is shown on the window thread
// and the worker waits for the answer; once the window is closing, waiting questions are
// answered "no" at once so that no worker holds up the shutdown.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

#include "common/prompter.h"

namespace farm_ui {

class QtPrompter : public QObject, public common::Prompter {
    Q_OBJECT
public:
    explicit QtPrompter(QWidget* window, QString caption);
    ~QtPrompter() override;

    void Inform(const std::string& text) override;
    bool AskYesNo(const std::string& text) override;
    bool AskOkCancel(const std::string& text) override;

    // Answers every waiting and later question from a worker with "no".
    void Close();

private:
    enum class Kind { Inform, YesNo, OkCancel };
    struct Request {
        bool done = false;
        bool answer = false;
    };
    bool Ask(Kind kind, const std::string& text);
    bool Show(Kind kind, const QString& text);

    QPointer<QWidget> window_;
    QString caption_;
    std::mutex mutex_;
    std::condition_variable answered_;
    std::set<std::shared_ptr<Request>> waiting_;
    bool closing_ = false;
};

}  // namespace farm_ui
