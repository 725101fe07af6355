#pragma once
// An INI file with the semantics of the Windows profile API that the settings rely on:
// every read sees the file as it is now; a value is written key by key and every other line
// of the file stays as it was; section and key names compare without regard to case; an
// integer read is the leading number of the value, else 0; a text read is cut to the buffer
// size; a missing file or key gives the default.
//
// The file is parsed once and parsed again only when it changes on disk (its size, time or
// inode), so a long VLAN list costs one parse per load, not one per key.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace common {

class IniProfile {
public:
    explicit IniProfile(std::string path);

    const std::string& path() const { return path_; }

    // The raw value (trimmed, surrounding quotes removed), or nothing when the key is absent.
    std::optional<std::string> Find(const std::string& section, const std::string& key) const;

    // GetPrivateProfileString: at most maxChars bytes are kept (never half a character).
    std::string GetString(const std::string& section, const std::string& key, const std::string& def,
                          std::size_t maxChars = 259) const;
    // GetPrivateProfileInt: the leading (optionally signed) number of the value, else 0;
    // the default only when the key is absent.
    long long GetInt(const std::string& section, const std::string& key, long long def) const;
    // A real read as text (at most 499 characters) and converted; no number gives 0.
    double GetReal(const std::string& section, const std::string& key, const std::string& def,
                   std::size_t maxChars = 499) const;
    bool HasKey(const std::string& section, const std::string& key) const { return Find(section, key).has_value(); }

    // WritePrivateProfileString: creates the file, the section or the key as needed and keeps
    // every other line; the file keeps its encoding (new files are GBK with CR LF), its mode
    // and owner, and a symbolic link stays a link. Refused (false, nothing written) when the
    // value or a name holds a line break or NUL, or a name holds '=' or '[' ']' : such text
    // would add keys or sections of its own.
    bool WriteString(const std::string& section, const std::string& key, const std::string& value);
    bool WriteInt(const std::string& section, const std::string& key, long long value);

    // The next read parses the file again even if it looks unchanged: a caller that holds a
    // lock shared with other processes must see their last write, and a renamed-in file can
    // reuse an inode, a size and a time stamp.
    void Refresh();

    struct Parsed;

private:
    std::string path_;
    std::shared_ptr<Parsed> parsed_;  // shared by copies of this profile
};

// A file longer than this is read as no file: no settings file of these programs comes near it.
inline constexpr std::size_t kMaxProfileBytes = 8u * 1024 * 1024;

// True when `path` can serve as a settings file: absent (it is made on the first write), or a
// regular file within the bound. Otherwise false with the reason (a device or a FIFO would
// never end or never answer). Nothing is opened.
bool UsableProfileFile(const std::string& path, std::string& why);

// True when `text` can be written as a profile value: no CR, LF or NUL.
bool IsProfileValue(const std::string& text);

// Number parsing shared by every place that takes a value the way the profile API does.
long long LeadingInt(const std::string& text);
double LeadingReal(const std::string& text);

}  // namespace common
