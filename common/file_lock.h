#pragma once
// An exclusive lock shared by every process that opens the same lock file: flock(2) on a file
// of its own beside the data it guards, held for the life of the object. The lock file itself
// stays in place (removing it would let a third process lock a new file while a second still
// holds the old one).
#include <chrono>
#include <optional>
#include <string>

#include "common/unique_fd.h"

namespace common {

class FileLock {
public:
    // Waits for the lock up to `timeout`; nothing, with `error` saying why, when the lock file
    // cannot be opened or created, or another holder kept it the whole time.
    static std::optional<FileLock> Acquire(const std::string& lockPath, std::chrono::milliseconds timeout,
                                           std::string& error);

    FileLock(FileLock&&) noexcept = default;
    FileLock& operator=(FileLock&&) noexcept = default;

private:
    explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;  // closing it releases the lock
};

// The lock file that guards `path`: beside the file a chain of links at `path` ends in, so that
// every name of one file shares one lock.
std::string LockPathFor(const std::string& path);

}  // namespace common
