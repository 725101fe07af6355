/*
 * Runs a program through posix_spawn with no shell, after pointing its descriptors 1 and 2 at
 * files named stdout and stderr in the scratch folder and, when input is given, descriptor 0 at a
 * file named stdin that first receives those bytes. It then waits for the child and reads both
 * output files into the result. Any failure before the wait leaves the default result, with
 * exitCode -1 and empty text.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "common/text_codec.h"

extern char** environ;

namespace test_support {

ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& scratchFolder,
                      const std::optional<std::string>& input) {
    ProgramRun run;
    if (argv.empty()) return run;
    // The arguments are copied so that data() gives the non-const char pointers that posix_spawn
    // takes; raw ends with nullptr as argv must.
    std::vector<std::string> args = argv;
    std::vector<char*> raw;
    for (auto& a : args) raw.push_back(a.data());
    raw.push_back(nullptr);
    const std::string out = scratchFolder + "/stdout";
    const std::string err = scratchFolder + "/stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input) {
        const std::string in = scratchFolder + "/stdin";
        if (!common::WriteFileBytes(in, *input)) {
            posix_spawn_file_actions_destroy(&actions);
            return run;
        }
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return run;
    int status = 0;
    // A wait cut short by a signal is retried, so a stray signal cannot leave status unread.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal also reports -1, the same as one that never started.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    common::ReadFileBytes(out, run.out);
    common::ReadFileBytes(err, run.err);
    return run;
}

// BIN_DIR is a build-time macro; the name is joined to it with a slash.
std::string ProgramPath(const std::string& name) { return std::string(BIN_DIR) + "/" + name; }

}  // namespace test_support
