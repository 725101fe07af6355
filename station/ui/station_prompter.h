#pragma once
// Message boxes for the station session. A box asked from a worker (the dispatcher, an
// operation thread) is shown on the window thread while the worker waits; once the window
// closes, waiting and later questions are answered "no" so that no worker holds up shutdown.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <condition_variable>
#include <mutex>

#include "common/prompter.h"

namespace station_ui {

class StationPrompter : public QObject, public common::Prompter {
    Q_OBJECT
public:
    explicit StationPrompter(QObject* parent = nullptr) : QObject(parent) {}
    void SetWindow(QWidget* window) { window_ = window; }
    void Inform(const std::string& text) override { Ask(0, text); }
    bool AskYesNo(const std::string& text) override { return Ask(1, text); }
    bool AskOkCancel(const std::string& text) override { return Ask(2, text); }
    void Close();

private:
    bool Ask(int kind, const std::string& text);
    bool Show(int kind, const QString& text);

    QPointer<QWidget> window_;
    std::mutex mutex_;
    std::condition_variable answered_;
    bool closing_ = false;     // guarded by mutex_
    long generation_ = 0;      // guarded by mutex_: bumps on Close, releasing every waiter
};

}  // namespace station_ui
