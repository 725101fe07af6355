/*
 * Follows symbolic-link chains to the real file a write must replace. It replaces content through
 * a StagedFile and forces data and folder entries to disk with fsync.
 */
#include "common/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>

#include "common/staged_file.h"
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
        // A relative link target is relative to the link's folder, so the link a/b pointing to c
        // becomes a/c; with no slash in the path it stays relative to the current folder.
        if (target[0] != '/') {
            const std::size_t slash = current.rfind('/');
            if (slash != std::string::npos) target = current.substr(0, slash + 1) + target;
        }
        current = std::move(target);
    }
    return current;
}

bool ReplaceFileContent(const std::string& path, std::string_view bytes) {
    std::string error;
    std::optional<StagedFile> file = StagedFile::Open(path, error);
    // Commit runs only when Open and Write succeed; the error text is dropped, leaving just true
    // or false.
    return file && file->Write(bytes) && file->Commit(false, error);
}

bool SyncFile(const std::string& path) {
    const std::string target = WriteTargetOf(path);
    UniqueFd file(::open(target.c_str(), O_RDONLY | O_CLOEXEC));
    // The folder is synced after the file so that the file's name in it reaches disk too.
    return file && ::fsync(file.get()) == 0 && SyncFolderOf(target);
}

bool SyncFolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // A bare name means the current folder, and "/x" means the root.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir && ::fsync(dir.get()) == 0;
}

}  // namespace common
