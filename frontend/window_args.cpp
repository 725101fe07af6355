/*
 * Splits a window program's arguments in three passes. The program's own options are found and
 * removed first, then the common options are taken out. Anything still left is reported as
 * unknown.
 */
#include "frontend/window_args.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace frontend {

bool AsksForHelp(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--help" || arg == "-h") return true;
    }
    return false;
}

bool TakeWindowArgs(const char* program, int argc, const char* const* argv, std::span<const WindowOption> own,
                    common::CliCommon& cli, void (*usage)(std::FILE*)) {
    // When argc is 0 the range is empty instead of starting past the end of argv.
    std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    for (const WindowOption& option : own) {
        // Only the first occurrence of each option is taken. Its value is whatever argument
        // follows, even one that starts with a dash: a value option given as "NAME --x" gets
        // "--x".
        auto it = std::find(args.begin(), args.end(), option.name);
        if (it == args.end()) continue;
        if (option.value) {
            if (it + 1 == args.end()) {
                std::fprintf(stderr, "%s: option '%s' needs a value\n", program, option.name);
                usage(stderr);
                return false;
            }
            *option.value = *(it + 1);
            args.erase(it, it + 2);
        } else {
            args.erase(it);
        }
        *option.given = true;
    }
    std::string error;
    if (!common::TakeCommonOptions(args, cli, error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return false;
    }
    if (!args.empty()) {
        std::fprintf(stderr, "%s: unknown option '%s'\n", program, args.front().c_str());
        usage(stderr);
        return false;
    }
    return true;
}

}  // namespace frontend
