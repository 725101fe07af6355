#pragma once
#include <string>

namespace common {

// Folder of the running executable (from /proc/self/exe), without a trailing slash.
std::string ExecutableDir();

// Where a program's config.ini lives: the override when given; else beside the executable
// when that folder already has one or is writable; else $XDG_CONFIG_HOME/<program>/config.ini
// (~/.config when unset), whose folder is created.
std::string ResolveConfigPath(const std::string& program, const std::string& override = {});

}  // namespace common
