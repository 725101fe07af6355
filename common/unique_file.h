#pragma once
// A stdio stream that closes itself when it goes, and the explicit close of a file written
// to, whose result says whether everything buffered reached the file.
#include <cstdio>
#include <memory>
#include <string>

namespace common {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// fopen; empty (errno set) when the file could not be opened.
inline UniqueFile OpenFile(const std::string& path, const char* mode) {
    return UniqueFile(std::fopen(path.c_str(), mode));
}

// Closes the file now; false when the close failed, so that a write the buffer held back and
// the disk refused is not taken for success.
inline bool CloseFile(UniqueFile& file) { return file && std::fclose(file.release()) == 0; }

}  // namespace common
