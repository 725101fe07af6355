#include "common_ui/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QThread>
#include <QVariant>
#include <cstdio>

namespace common_ui {

QString RuntimeFolder() {
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QDir(dir).exists()) dir = QDir::tempPath();
    return dir;
}

SingleInstance::SingleInstance(QString mutexName, QString windowClass, QString alreadyRunning, QObject* parent)
    : QObject(parent),
      mutexName_(std::move(mutexName)),
      windowClass_(std::move(windowClass)),
      alreadyRunning_(std::move(alreadyRunning)) {}

SingleInstance::~SingleInstance() {
    server_.reset();
    if (lockFd_ >= 0) ::close(lockFd_);
}

bool SingleInstance::TryLock() {
    const QByteArray path = (RuntimeFolder() + QLatin1Char('/') + mutexName_ + QStringLiteral(".lock")).toLocal8Bit();
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return true;  // no lock file possible: behave as the only instance
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    lockFd_ = fd;
    return true;
}

QString SingleInstance::ServerPath() const {
    // Beside the lock, not in the shared temporary folder: another user's instance, or a test
    // run with a runtime folder of its own, is then never mistaken for ours.
    return RuntimeFolder() + QLatin1Char('/') + windowClass_;
}

bool SingleInstance::AskOtherToRaise() {
    QLocalSocket socket;
    socket.connectToServer(ServerPath());
    if (!socket.waitForConnected(1000)) return false;
    socket.write("raise\n");
    socket.flush();
    socket.waitForBytesWritten(1000);
    socket.waitForReadyRead(1000);  // the first instance answers once it has acted
    return true;
}

void SingleInstance::Listen() {
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(ServerPath());  // a crashed holder leaves its socket file behind
    server_->listen(ServerPath());
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = server_->nextPendingConnection()) {
            // The request may already be waiting (the later start writes at once and may be
            // gone by the time this instance's loop runs), so look before waiting for more.
            auto handle = [this, client] {
                if (client->property("handled").toBool() || !client->bytesAvailable()) return;
                client->setProperty("handled", true);
                if (client->readAll().startsWith("raise")) {
                    if (raise_) {
                        raise_();
                    } else {
                        raisePending_ = true;
                    }
                }
                client->write("ok\n");
                client->disconnectFromServer();
            };
            connect(client, &QLocalSocket::readyRead, client, handle);
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            handle();
        }
    });
}

void SingleInstance::OnRaiseRequest(std::function<void()> raise) {
    raise_ = std::move(raise);
    if (raisePending_ && raise_) {
        raisePending_ = false;
        raise_();
    }
}

SingleInstance::Outcome SingleInstance::Claim(int retrySeconds) {
    const QDeadlineTimer deadline(static_cast<qint64>(retrySeconds) * 1000);
    while (!TryLock()) {
        std::fprintf(stderr, "%s\n", alreadyRunning_.toLocal8Bit().constData());
        if (AskOtherToRaise()) return Outcome::RaisedOther;
        // The holder has no window yet (still starting) or never will (stuck): keep asking for
        // a while, then start as well rather than leave the operator with nothing.
        if (deadline.hasExpired()) return Outcome::StartAnyway;
        QThread::msleep(250);
    }
    Listen();
    return Outcome::First;
}

}  // namespace common_ui
