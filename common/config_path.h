#pragma once
#include <string>

namespace common {

// Folder of the running executable (from /proc/self/exe), without a trailing slash.
std::string ExecutableDir();

// Where a program's config.ini lives: the override when given; else beside the executable
// when that folder already has one or is writable; else $XDG_CONFIG_HOME/<program>/config.ini
// (~/.config when unset), whose folder is created; without any home folder, config.ini in
// PrivateFallbackFolder, or empty when no private folder can be had.
std::string ResolveConfigPath(const std::string& program, const std::string& override = {});

// The settings folder of a user without any home folder: "<program>" in $XDG_RUNTIME_DIR, else
// <program>-<uid> in $TMPDIR (/tmp when unset); either only when it is a real folder owned by
// the user with no access for others, otherwise a fresh folder with an unpredictable name
// there. Empty when none can be made.
std::string PrivateFallbackFolder(const std::string& program);

}  // namespace common
