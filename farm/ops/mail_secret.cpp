/*
 * Stores the mail password in an owner-only file. Read opens the path without following a link and
 * without blocking. It then checks the opened descriptor: it must be a regular file owned by the
 * effective user with no group or other permission bits. Only then does it read, up to a size
 * bound, and strip trailing line ends. Write creates a new 0600 file beside the target, writes and
 * syncs it, and renames it over the target. MailPasswordPath puts the file in the config file's
 * folder.
 */
#include "farm/ops/mail_secret.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/unique_fd.h"

namespace farm_ops {

namespace {

// A longer file is refused as a whole, never cut to this size.
constexpr std::size_t kMaxSecretBytes = 4096;

// `why` may be null; the reason is then dropped.
void Tell(std::string* why, const std::string& text) {
    if (why) *why = text;
}

}  // namespace

std::optional<std::string> OwnerOnlyFileSecret::Read(std::string* why) {
    // O_NONBLOCK keeps the open from waiting on a FIFO placed at the path; the regular-file check
    // below then refuses it.
    common::UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) {
        const int error = errno;
        struct stat link {};
        // ELOOP only names a link when lstat confirms one; any other ELOOP is reported with its
        // system text.
        if (error == ELOOP && ::lstat(path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            // Whoever may change the link chooses the password that is sent.
            Tell(why, path_ + " is a symbolic link; it is not used");
        } else {
            Tell(why, error == ENOENT ? "no password is stored in " + path_ : path_ + ": " + std::strerror(error));
        }
        return std::nullopt;
    }
    struct stat st {};
    // The checks use the descriptor already open, so the file checked is the file that is read.
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        Tell(why, path_ + " is not a regular file");
        return std::nullopt;
    }
    if (st.st_uid != ::geteuid()) {
        Tell(why, path_ + " belongs to another user (uid " + std::to_string(st.st_uid) + ", not " +
                      std::to_string(::geteuid()) + "); it is not used");
        return std::nullopt;
    }
    // Any group or other bit refuses the file. Example: 0640 is reported as "0640", while 0600 and
    // 0400 pass.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        Tell(why, path_ + " may be read by others (mode " + mode + ", it must be 0600); it is not used");
        return std::nullopt;
    }
    std::string secret;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            Tell(why, path_ + ": " + std::strerror(errno));
            return std::nullopt;
        }
        if (n == 0) break;
        secret.append(buffer, static_cast<std::size_t>(n));
        // The size is checked after each append, so up to 4096 bytes are accepted and at most 511
        // bytes more are read before a refusal.
        if (secret.size() > kMaxSecretBytes) {
            Tell(why, path_ + " is too long for a password");
            return std::nullopt;
        }
    }
    // One line; an editor's line end is not part of the password.
    while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
    return secret;
}

bool OwnerOnlyFileSecret::Write(const std::string& secret, std::string* why) {
    // The new file is kept in the same folder so that the rename replaces the target in one step.
    const std::string temp = path_ + ".new";
    ::unlink(temp.c_str());
    common::UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) {
        Tell(why, temp + ": " + std::strerror(errno));
        return false;
    }
    std::size_t done = 0;
    while (done < secret.size()) {
        const ssize_t n = ::write(fd.get(), secret.data() + done, secret.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as a failure, so the loop cannot spin forever.
        if (n <= 0) {
            Tell(why, temp + ": " + std::strerror(errno));
            ::unlink(temp.c_str());
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // The content is synced before the rename, so the renamed file already holds its bytes and a
    // reader sees either the old password or the new one.
    if (::fsync(fd.get()) != 0 || ::rename(temp.c_str(), path_.c_str()) != 0) {
        Tell(why, path_ + ": " + std::strerror(errno));
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

std::string MailPasswordPath(const std::string& configPath) {
    const std::filesystem::path folder = std::filesystem::path(configPath).parent_path();
    // A config path with no folder, such as "config.ini", gives "./mail_password".
    return ((folder.empty() ? std::filesystem::path(".") : folder) / "mail_password").string();
}

}  // namespace farm_ops
