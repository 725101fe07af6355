/*
 * mkdtemp replaces the trailing XXXXXX of the pattern in place, and path_ stays empty when it
 * fails; the destructor removes the tree only when path_ is set and ignores any error.
 */
#include "support/temp_folder.h"

#include <stdlib.h>

#include <filesystem>

namespace test_support {

TempFolder::TempFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

}  // namespace test_support
