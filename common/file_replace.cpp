#include "common/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "common/unique_fd.h"

namespace common {

std::string WriteTargetOf(const std::string& path) {
    std::string current = path;
    // A loop of links ends after as many hops as the system follows.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(current.c_str(), buf, sizeof buf - 1);
        if (n <= 0) return current;
        std::string target(buf, static_cast<std::size_t>(n));
        if (target[0] != '/') {
            const std::size_t slash = current.rfind('/');
            if (slash != std::string::npos) target = current.substr(0, slash + 1) + target;
        }
        current = std::move(target);
    }
    return current;
}

bool ReplaceFileContent(const std::string& path, std::string_view bytes) {
    const std::string target = WriteTargetOf(path);
    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);

    std::string tmp = target + ".XXXXXX";
    UniqueFd fd(::mkstemp(tmp.data()));
    if (!fd) return false;
    bool ok = true;
    if (existed) {
        // mkstemp made the file 0600: give it the old file's owner first, then its mode, so
        // that it is never readable by more than the old one was.
        if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
            // Not allowed to give it away (not root): the group alone may still be kept.
            (void)!::fchown(fd.get(), static_cast<uid_t>(-1), old.st_gid);
        }
        ok = ::fchmod(fd.get(), old.st_mode & 07777) == 0;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ok = ::fchmod(fd.get(), 0666 & ~mask) == 0;
    }
    for (std::size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    fd.reset();
    if (!ok || std::rename(tmp.c_str(), target.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace common
