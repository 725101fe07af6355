/*
 * Keeps the alert mail password in the desktop keyring when the build has QtKeychain. Each keyring
 * call runs a job to its end in a local event loop. Only a missing keyring sends Read and Write on
 * to the owner-only file. Any other keyring error is returned with the keyring's message.
 */
#include "farm/ui/keyring_secret.h"

#ifdef RIGVANE_HAVE_KEYCHAIN
#include <qt6keychain/keychain.h>

#include <QEventLoop>
#endif

namespace farm_ui {

namespace {

#ifdef RIGVANE_HAVE_KEYCHAIN
const QString kService = QStringLiteral("rigvane");
const QString kKey = QStringLiteral("alert-mail-password");

// Runs a keychain job to its end on the calling (window) thread.
void RunJob(QKeychain::Job& job) {
    // The job lives on the caller's stack, so it must not delete itself once it has finished.
    job.setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
}

// The keyring itself is missing, as opposed to a refusal by a keyring that is there.
bool NoKeyring(QKeychain::Error error) {
    // OtherError counts as a missing keyring too, so it leads to the file rather than to a
    // failure.
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented ||
           error == QKeychain::OtherError;
}
#endif

}  // namespace

std::optional<std::string> KeyringSecret::Read(std::string* why) {
#ifdef RIGVANE_HAVE_KEYCHAIN
    QKeychain::ReadPasswordJob job(kService);
    job.setKey(kKey);
    RunJob(job);
    if (job.error() == QKeychain::NoError) return job.textData().toStdString();
    // Any other error, such as no stored entry or a refusal, returns nothing and never reads the
    // file.
    if (!NoKeyring(job.error())) {
        if (why) *why = job.errorString().toStdString();
        return std::nullopt;
    }
#endif
    return fallback_.Read(why);
}

bool KeyringSecret::Write(const std::string& secret, std::string* why) {
    std::string note;
#ifdef RIGVANE_HAVE_KEYCHAIN
    QKeychain::WritePasswordJob job(kService);
    job.setKey(kKey);
    job.setTextData(QString::fromStdString(secret));
    RunJob(job);
    if (job.error() == QKeychain::NoError) return true;
    if (!NoKeyring(job.error())) {
        if (why) *why = job.errorString().toStdString();
        return false;
    }
    note = "no desktop keyring answers: the password is kept in " + fallback_.path();
#endif
    if (!fallback_.Write(secret, why)) return false;
    // Without QtKeychain, note stays empty, so a successful write leaves why empty.
    if (why) *why = note;
    return true;
}

}  // namespace farm_ui
