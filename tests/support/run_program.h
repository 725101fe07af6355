#pragma once
// Runs one of the built programs without a shell, so that every argument reaches it exactly as
// given, and collects what it wrote.
#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct ProgramRun {
    int exitCode = -1;  // -1 when it could not start or did not exit normally
    std::string out;
    std::string err;
};

// argv[0] is the program's path. Standard output and error go through two files in
// `scratchFolder` (a folder of the test's own); so does standard input when `input` is given,
// otherwise the program shares the test's.
ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& scratchFolder,
                      const std::optional<std::string>& input = std::nullopt);

// A program of the build's bin folder by name.
std::string ProgramPath(const std::string& name);

}  // namespace test_support
