#include "common/config_path.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace common {
namespace {

void MakeDirs(const std::string& path) {
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') ::mkdir(path.substr(0, pos).c_str(), 0700);
    }
}

// The account's home folder from the password database, for a process started without HOME.
std::string AccountHome() {
    std::vector<char> buf(16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_dir) return {};
    return found->pw_dir;
}

// A folder only this user can use: it exists (or is made) as a real folder, owned by the
// user, with no access for group or others.
bool PrivateFolder(const std::string& path) {
    ::mkdir(path.c_str(), 0700);
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

// Where settings go when the user has no home folder at all: the user's runtime folder, else a
// folder of the user's own in the temporary folder. A name there can be taken by anyone first,
// so one that is not private is never used: a fresh folder with an unpredictable name is made
// instead, and when even that fails there is no folder (the settings then stay unsaved rather
// than go where someone else can read or replace them).
std::string PrivateFallbackFolder(const std::string& program) {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::string folder = std::string(runtime) + "/" + program;
        if (PrivateFolder(folder)) return folder;
    }
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string temp = tmpdir && tmpdir[0] == '/' ? tmpdir : "/tmp";
    const std::string folder = temp + "/" + program + "-" + std::to_string(::getuid());
    if (PrivateFolder(folder)) return folder;
    std::string fresh = temp + "/" + program + "-XXXXXX";
    if (::mkdtemp(fresh.data())) return fresh;
    return {};
}

std::string ExecutableDir() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string exe(buf, static_cast<std::size_t>(n));
    std::size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "." : exe.substr(0, slash == 0 ? 1 : slash);
}

std::string ResolveConfigPath(const std::string& program, const std::string& override) {
    if (!override.empty()) return override;
    const std::string dir = ExecutableDir();
    const std::string beside = dir + "/config.ini";
    if (::access(beside.c_str(), F_OK) == 0 || ::access(dir.c_str(), W_OK) == 0) return beside;
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::string(home) + "/.config";
    } else if (const std::string account = AccountHome(); !account.empty() && account != "/") {
        base = account + "/.config";
    } else {
        const std::string folder = PrivateFallbackFolder(program);
        return folder.empty() ? std::string() : folder + "/config.ini";
    }
    const std::string folder = base + "/" + program;
    MakeDirs(folder);
    return folder + "/config.ini";
}

}  // namespace common
