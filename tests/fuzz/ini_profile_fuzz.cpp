// A config.ini as an operator's editor or another program may leave it: read key by key,
// then written back key by key.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/ini_profile.h"
#include "common/text_codec.h"

namespace {

// One file per fuzzing process, removed at exit.
const std::string& ProfilePath() {
    static const std::string path = [] {
        char name[] = "/tmp/ini_profile_fuzz.XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd >= 0) ::close(fd);
        std::atexit([] { ::unlink(ProfilePath().c_str()); });
        return std::string(name);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (!common::WriteFileBytes(ProfilePath(), bytes)) return 0;
    common::IniProfile ini(ProfilePath());
    ini.GetString("COMMON", "VER", "CN");
    ini.GetInt("COMMON", "LISTENPORT", 4029);
    ini.GetReal("FLOOR", "QV-J3", "0");
    ini.GetString("VLAN", "VLANRANGE0", "", 20);
    ini.Find("[", "=");
    ini.WriteString("VLAN", "COUNT", "3");
    ini.WriteInt("NEW", "KEY", -1);
    ini.GetInt("VLAN", "COUNT", 0);
    common::LeadingInt(bytes);
    common::LeadingReal(bytes);
    return 0;
}
