#pragma once
// What the firmware tests share: a temporary folder of their own, package files whose bytes
// never repeat (so a chunk sent from the wrong place changes the digest), and log filters.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "common/log_sink.h"
#include "support/temp_folder.h"

namespace firmware_test {

using TempFolder = test_support::TempFolder;

// A file of `size` bytes from a splitmix64 stream.
inline std::string MakePackage(const std::string& path, uint64_t size, uint64_t seed = 1) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> block(1 << 16);
    uint64_t state = seed;
    uint64_t left = size;
    while (left > 0) {
        for (std::size_t i = 0; i < block.size(); i += 8) {
            uint64_t z = (state += 0x9E3779B97F4A7C15ull);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            z ^= z >> 31;
            for (int b = 0; b < 8; ++b) block[i + static_cast<std::size_t>(b)] = static_cast<char>(z >> (8 * b));
        }
        const std::size_t n = left < block.size() ? static_cast<std::size_t>(left) : block.size();
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
    return path;
}

inline std::vector<std::string> PaneLines(const common::RecordingLogSink& log, common::LogPane pane) {
    std::vector<std::string> lines;
    for (const auto& l : log.Lines()) {
        if (l.pane == pane) lines.push_back(l.text);
    }
    return lines;
}

// The debug lines that are progress shares ("100%\r\n" ...).
inline std::vector<std::string> ProgressLines(const common::RecordingLogSink& log) {
    std::vector<std::string> lines;
    for (const auto& l : PaneLines(log, common::LogPane::Debug)) {
        if (l.size() >= 3 && l.compare(l.size() - 3, 3, "%\r\n") == 0) lines.push_back(l);
    }
    return lines;
}

inline bool HasLine(const common::RecordingLogSink& log, common::LogPane pane, const std::string& text,
                    bool* highlight = nullptr) {
    for (const auto& l : log.Lines()) {
        if (l.pane == pane && l.text == text) {
            if (highlight) *highlight = l.highlight;
            return true;
        }
    }
    return false;
}

}  // namespace firmware_test
