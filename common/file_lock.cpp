#include "common/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "common/file_replace.h"

namespace common {

std::optional<FileLock> FileLock::Acquire(const std::string& lockPath, std::chrono::milliseconds timeout,
                                          std::string& error) {
    UniqueFd fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!fd) {
        error = "cannot open the lock file " + lockPath + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // flock has no time-out of its own; holders keep the lock for a few file writes, so a
    // short sleep between tries costs nothing and keeps the wait bounded.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            error = "cannot lock " + lockPath + ": " + std::strerror(errno);
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            error = "another program held the lock " + lockPath + " for too long";
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return FileLock(std::move(fd));
}

std::string LockPathFor(const std::string& path) { return WriteTargetOf(path) + ".lock"; }

}  // namespace common
