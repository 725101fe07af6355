#pragma once
// Replacing a file's whole content so that a crash never leaves half of it: the new content is
// written beside the file and renamed over it. The file keeps what the operator gave it: its
// mode and owner (config.ini holds pool passwords), and a symbolic link stays a link (the
// target is replaced).
#include <string>
#include <string_view>

namespace common {

// The path a write must replace: `path` itself, or the file a chain of symbolic links at
// `path` ends in (a dangling link gives its target's path).
std::string WriteTargetOf(const std::string& path);

// False when the content cannot be written in full; the file is then unchanged. A new file
// gets the mode 0666 less the umask, as any file the program creates.
bool ReplaceFileContent(const std::string& path, std::string_view bytes);

}  // namespace common
