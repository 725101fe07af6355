#pragma once
// At most one instance of a program per user (both programs use it): a lock file named after the mutex in the runtime
// folder, and a local socket named after the window class through which a second start asks the first to raise its
// window.
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace common_ui {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // alreadyRunning is written to standard error by a start that finds another instance.
    SingleInstance(QString mutexName, QString windowClass, QString alreadyRunning, QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Outcome { First, RaisedOther, StartAnyway };
    // Claims the instance. When another instance holds it, asks that one to raise its window.
    // A holder that never answers makes this start anyway after asking for retrySeconds.
    Outcome Claim(int retrySeconds = 10);

    // Called on the window thread when a later start asks this instance to show itself. A
    // request that came while the window was still being built is carried out now.
    void OnRaiseRequest(std::function<void()> raise);

private:
    QString ServerPath() const;
    bool TryLock();
    bool AskOtherToRaise();
    void Listen();

    QString mutexName_;
    QString windowClass_;
    QString alreadyRunning_;
    int lockFd_ = -1;
    std::unique_ptr<QLocalServer> server_;
    std::function<void()> raise_;
    bool raisePending_ = false;
};

QString RuntimeFolder();

}  // namespace common_ui
