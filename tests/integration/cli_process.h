#pragma once
// Runs a program as an operator would, without a shell, so that arguments reach it exactly as
// given; its standard streams go through files in a test's folder.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "common/text_codec.h"

extern char** environ;

namespace cli_test {

struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// `input` becomes the program's standard input. exitCode -1 when it could not be started.
inline CliRun RunCaptured(std::vector<std::string> argv, const std::string& folder, const std::string& input = {}) {
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    const std::string in = folder + "/stdin", out = folder + "/stdout", err = folder + "/stderr";
    common::WriteFileBytes(in, input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    CliRun r;
    const int rc = ::posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return r;
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    common::ReadFileBytes(out, r.out);
    common::ReadFileBytes(err, r.err);
    return r;
}

}  // namespace cli_test
