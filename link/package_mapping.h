#pragma once
// A firmware package seen through read-only mapped windows: the file is never read whole.
// Windows are at most 8 MiB and start at multiples of 8 MiB; sends are cut at every 64 KiB
// boundary of the file position, so that every chunk after the first is aligned.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/unique_fd.h"

namespace devlink {

inline constexpr uint64_t kPackageWindowSize = 8ull * 1024 * 1024;
inline constexpr uint64_t kPackageChunkSize = 64ull * 1024;

// How many bytes go out next from `position`: up to the next 64 KiB boundary, not past `size`.
uint64_t NextChunkLength(uint64_t position, uint64_t size);
// Where the window that holds `position` starts, and how long it is (never past the end).
uint64_t WindowStart(uint64_t position);
uint64_t WindowLength(uint64_t windowStart, uint64_t size);

// The package file, open for reading. Only a regular file opens (a FIFO or a device is
// NotRegular, at once); a size of 0 is the caller's to refuse.
class PackageFile {
public:
    enum class OpenResult { Opened, NotReadable, NotRegular };
    OpenResult Open(const std::string& path);
    bool open() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    uint64_t size() const { return size_; }
    void Close() {
        fd_.reset();
        size_ = 0;
    }

private:
    common::UniqueFd fd_;
    uint64_t size_ = 0;
};

// One read-only view of [start, start + length) of a file; unmapped when replaced or destroyed.
class MappedWindow {
public:
    MappedWindow() = default;
    ~MappedWindow() { Unmap(); }
    MappedWindow(const MappedWindow&) = delete;
    MappedWindow& operator=(const MappedWindow&) = delete;

    // Maps the window of `file` (of `size` bytes) that holds `position`. False when the view
    // cannot be made; the old view is gone either way.
    bool MapAt(int fd, uint64_t size, uint64_t position);
    void Unmap();

    bool mapped() const { return data_ != nullptr; }
    uint64_t start() const { return start_; }
    uint64_t length() const { return length_; }
    // The bytes at file position `position`, which must lie inside the window.
    const char* At(uint64_t position) const { return data_ + (position - start_); }

private:
    const char* data_ = nullptr;
    uint64_t start_ = 0;
    uint64_t length_ = 0;
};

}  // namespace devlink
