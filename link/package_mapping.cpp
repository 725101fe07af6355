#include "link/package_mapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace devlink {

uint64_t NextChunkLength(uint64_t position, uint64_t size) {
    if (position >= size) return 0;
    const uint64_t limit = kPackageChunkSize - position % kPackageChunkSize;
    return std::min(limit, size - position);
}

uint64_t WindowStart(uint64_t position) { return position - position % kPackageWindowSize; }

uint64_t WindowLength(uint64_t windowStart, uint64_t size) {
    if (windowStart >= size) return 0;
    return std::min(kPackageWindowSize, size - windowStart);
}

PackageFile::OpenResult PackageFile::Open(const std::string& path) {
    Close();
    int fd;
    do {
        // Without O_NONBLOCK the open of a FIFO (or of some devices) waits for a writer that
        // may never come; only a regular file is a package, and for one the flag changes nothing.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return OpenResult::NotReadable;
    common::UniqueFd owned(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return OpenResult::NotReadable;
    if (!S_ISREG(st.st_mode)) return OpenResult::NotRegular;
    fd_ = std::move(owned);
    size_ = static_cast<uint64_t>(st.st_size);
    return OpenResult::Opened;
}

bool MappedWindow::MapAt(int fd, uint64_t size, uint64_t position) {
    Unmap();
    const uint64_t start = WindowStart(position);
    const uint64_t length = WindowLength(start, size);
    if (fd < 0 || length == 0) return false;
    void* view = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(start));
    if (view == MAP_FAILED) return false;
    // The package is read front to back once.
    ::madvise(view, length, MADV_SEQUENTIAL);
    data_ = static_cast<const char*>(view);
    start_ = start;
    length_ = length;
    return true;
}

void MappedWindow::Unmap() {
    if (data_) ::munmap(const_cast<char*>(data_), length_);
    data_ = nullptr;
    start_ = 0;
    length_ = 0;
}

}  // namespace devlink
