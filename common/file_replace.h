#pragma once
// Replacing a file's whole content so that a crash never leaves half of it: the new content is
// written beside the file and renamed over it. The file keeps what the operator gave it: its
// mode and owner (config.ini holds pool passwords), and a symbolic link stays a link (the
// target is replaced). A target that is no regular file (a device, a FIFO) is written directly.
#include <string>
#include <string_view>

namespace common {

// The path a write must replace: `path` itself, or the file a chain of symbolic links at
// `path` ends in (a dangling link gives its target's path).
std::string WriteTargetOf(const std::string& path);

// False when the content cannot be written in full; the file is then unchanged. A new file
// gets the mode 0666 less the umask, as any file the program creates.
bool ReplaceFileContent(const std::string& path, std::string_view bytes);

// Puts what was written to the file at `path` (and its name in its folder) on disk.
bool SyncFile(const std::string& path);
// Puts the entries of the folder that holds `path` on disk (a rename into it, for one).
bool SyncFolderOf(const std::string& path);

}  // namespace common
