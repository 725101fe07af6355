#pragma once
// The request a board sends to the station's package file server: one text of fields
// separated by ":" (a run of ":" counts as one), "1:<id hex>:<name>:<command>[:<offset hex>]".
// Command 96 asks for the file from the offset, 98 for a directory (never served here).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace devlink {

inline constexpr std::size_t kFileRequestMax = 259;  // one receive of at most this many bytes
inline constexpr std::size_t kFileRequestNameMax = 31;
inline constexpr uint32_t kFileCommandData = 96;
inline constexpr uint32_t kFileCommandDirectory = 98;

struct FileRequest {
    uint32_t identifier = 0;
    std::string name;  // at most 31 characters
    uint32_t command = kFileCommandData;
    uint64_t offset = 0;  // command 96 only
};

// False for anything but version 1, a hex identifier (with or without "0x"), a name, and
// command 96 with an offset or command 98, with nothing after them. The text ends at its
// first NUL.
bool ParseFileRequest(std::string_view text, FileRequest& out);
// The request text a board sends (no NUL).
std::string FileRequestText(const FileRequest& request);

}  // namespace devlink
