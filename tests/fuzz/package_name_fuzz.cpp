// The package name check: any path the operator or the settings file supplies.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "link/package_transfer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    const devlink::PackageName name = devlink::CheckPackageName(path);
    if (!name.accepted) return 0;
    if (name.code.size() != 12) __builtin_trap();
    // An accepted name is exactly what the naming rule gives its base name.
    const std::string expected = devlink::CheckedPackageFileName(name.baseName);
    if (path.size() < expected.size()) __builtin_trap();
    devlink::PackageVersion(name);
    return 0;
}
