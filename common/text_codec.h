#pragma once
// Strings are UTF-8 inside. Files the programs write are GBK (or UTF-8) with CR LF, as the
// Windows programs and Chinese spreadsheets expect; reading accepts either.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace common {

enum class FileEncoding { Gbk, Utf8, Utf8Bom };

bool IsValidUtf8(std::string_view bytes);
// Conversions by iconv. Characters the target cannot hold become '?'; nothing is dropped silently.
std::string GbkToUtf8(std::string_view gbk);
std::string Utf8ToGbk(std::string_view utf8);
// UTF-8 to a character set iconv knows by name ("gbk", "UTF-8" ...); nothing when the set is
// unknown or cannot hold every character of the text.
std::optional<std::string> Utf8ToCharset(std::string_view utf8, const std::string& charset);

// File bytes to UTF-8 text: a UTF-8 BOM is removed, valid UTF-8 is taken as it is; otherwise
// each line (up to and with its LF) is decided on its own: valid UTF-8 is taken as it is, a
// line that is UTF-8 but for a few stray bytes keeps its UTF-8 (the stray bytes become U+FFFD),
// every other line is GBK. `detected` tells which it was (plain ASCII and mixed files count
// as GBK).
std::string DecodeFileText(std::string_view bytes, FileEncoding* detected = nullptr);
// UTF-8 text to file bytes: every line end becomes CR LF, then the encoding is applied.
std::string EncodeFileText(std::string_view utf8, FileEncoding encoding);

// No file these programs read comes near this; a longer one (or one that never ends) is refused.
inline constexpr std::size_t kMaxReadFileBytes = 512u * 1024 * 1024;

// Whole-file helpers; false when the file cannot be read (a folder, beyond the bound) or written.
bool ReadFileBytes(const std::string& path, std::string& bytes);
bool WriteFileBytes(const std::string& path, std::string_view bytes);
bool ReadTextFile(const std::string& path, std::string& utf8, FileEncoding* detected = nullptr);
bool WriteTextFile(const std::string& path, std::string_view utf8, FileEncoding encoding = FileEncoding::Gbk);

// CR LF and lone CR become LF.
std::string ToLf(std::string_view text);
std::string ToCrLf(std::string_view text);

}  // namespace common
