/*
 * Writes a file through a temporary beside the target and renames it into place on commit, so
 * readers see either the old file or the whole new one. Under KeepWhatIsThere a non-regular target
 * is written directly, and a new temporary takes the old owner and mode. Call Open, then Write any
 * number of times, then Commit once. Destroying an uncommitted file removes its temporary.
 */
#include "common/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/file_replace.h"

namespace common {
namespace {

std::string Reason(const std::string& what, const std::string& path, int err) {
    return what + " " + path + ": " + std::strerror(err);
}

}  // namespace

std::optional<StagedFile> StagedFile::Open(const std::string& path, std::string& error, Placement placement) {
    const bool keep = placement == Placement::KeepWhatIsThere;
    // Only KeepWhatIsThere maps the path through WriteTargetOf and follows links with stat.
    // Otherwise lstat looks at the path itself, so a link there is replaced by the rename.
    const std::string target = keep ? WriteTargetOf(path) : path;
    struct stat old {};
    const bool exists = (keep ? ::stat(target.c_str(), &old) : ::lstat(target.c_str(), &old)) == 0;
    if (exists && S_ISDIR(old.st_mode)) {
        error = Reason("cannot write", target, EISDIR);
        return std::nullopt;
    }
    if (keep && exists && !S_ISREG(old.st_mode)) {
        // Non-blocking open: a FIFO nobody reads is refused at once instead of holding us.
        UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        if (!fd) {
            error = Reason("cannot open", target, errno);
            return std::nullopt;
        }
        const int flags = ::fcntl(fd.get(), F_GETFL);
        // Blocking is restored once the open has succeeded, so later writes wait instead of
        // failing with EAGAIN.
        if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
        // An empty temporary name means Commit only closes the descriptor; there is nothing to
        // rename.
        return StagedFile(std::move(fd), target, "");
    }

    std::string temp = target + ".XXXXXX";
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd) {
        error = Reason("cannot create a file beside", target, errno);
        return std::nullopt;
    }
    bool ok = true;
    if (keep && exists) {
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
        // The umask can only be read by setting it, so it is put straight back. A new file gets
        // 0666 minus the mask, for example 0644 under 022.
        ok = ::fchmod(fd.get(), 0666 & ~mask) == 0;
    }
    if (!ok) {
        error = Reason("cannot set the mode of", temp, errno);
        ::unlink(temp.c_str());
        return std::nullopt;
    }
    return StagedFile(std::move(fd), target, std::move(temp));
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : fd_(std::move(other.fd_)),
      target_(std::move(other.target_)),
      temp_(std::exchange(other.temp_, std::string())),
      writeErrno_(other.writeErrno_) {}

StagedFile::~StagedFile() {
    fd_.reset();
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

bool StagedFile::Write(std::string_view bytes) {
    // The first failure is kept in writeErrno_, so later writes do nothing and Commit reports it.
    // A zero-byte write counts as EIO so the loop cannot spin forever.
    while (writeErrno_ == 0 && !bytes.empty()) {
        const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            writeErrno_ = n < 0 ? errno : EIO;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return writeErrno_ == 0;
}

bool StagedFile::Commit(bool durable, std::string& error) {
    // fsync is done only for a temporary, so a directly written special file is not synced. The
    // close result is checked as well, since a failed close also leaves writeErrno_ set and Commit
    // returns false.
    if (writeErrno_ == 0 && durable && !temp_.empty() && ::fsync(fd_.get()) != 0) writeErrno_ = errno;
    if (::close(fd_.release()) != 0 && writeErrno_ == 0) writeErrno_ = errno;
    if (writeErrno_ != 0) {
        error = Reason("cannot write", target_, writeErrno_);
        return false;
    }
    if (temp_.empty()) return true;
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
        error = Reason("cannot replace", target_, errno);
        return false;
    }
    // Clearing temp_ keeps the destructor from unlinking this name, which is now the target.
    temp_.clear();
    // The rename has already happened here, so a failed folder sync returns false even though the
    // new file is in place.
    if (durable && !SyncFolderOf(target_)) {
        error = Reason("cannot store the folder of", target_, errno);
        return false;
    }
    return true;
}

}  // namespace common
