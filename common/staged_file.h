#pragma once
// A file written in full before anyone sees it: the bytes go to a temporary file beside the
// target, and only Commit() renames it over the target, so a failed or interrupted write
// leaves the old file (or none) in place. The file keeps what the operator gave it: its mode
// and owner, and a symbolic link stays a link (its target is replaced).
//
// A target that exists and is not a regular file (a terminal, /dev/stdout, a FIFO with a
// reader) is written directly: renaming over it would replace the device or pipe itself.
//
// Files the program makes by name in a folder others may write (a series of generated files)
// are opened with `Placement::ReplaceName` instead: whatever sits under the name, a link or a
// pipe included, is replaced by the new regular file and never followed or written through.
#include <optional>
#include <string>
#include <string_view>

#include "common/unique_fd.h"

namespace common {

class StagedFile {
public:
    enum class Placement { KeepWhatIsThere, ReplaceName };

    // Nothing, with `error` saying why, when the target cannot be written (no folder, no
    // right, a FIFO without a reader, a folder under the name).
    static std::optional<StagedFile> Open(const std::string& path, std::string& error,
                                          Placement placement = Placement::KeepWhatIsThere);

    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&&) = delete;
    StagedFile(const StagedFile&) = delete;
    ~StagedFile();  // an uncommitted temporary file is removed

    // False once any write failed; later writes are skipped.
    bool Write(std::string_view bytes);
    // Puts the content in place: with `durable`, on disk before this returns. False, with the
    // target untouched (a direct target: as far as it was written), when anything failed.
    bool Commit(bool durable, std::string& error);

private:
    StagedFile(UniqueFd fd, std::string target, std::string temp)
        : fd_(std::move(fd)), target_(std::move(target)), temp_(std::move(temp)) {}

    UniqueFd fd_;
    std::string target_;
    std::string temp_;  // empty when the target is written directly
    int writeErrno_ = 0;
};

}  // namespace common
