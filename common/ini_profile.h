#pragma once
// An INI file with the semantics of the Windows profile API that the settings rely on:
// every read goes to the file; a value is written key by key and every other line of the
// file stays as it was; section and key names compare without regard to case; an integer
// read is the leading number of the value, else 0; a text read is cut to the buffer size;
// a missing file or key gives the default.
#include <optional>
#include <string>

namespace common {

class IniProfile {
public:
    explicit IniProfile(std::string path) : path_(std::move(path)) {}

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
    // every other line; the file keeps its encoding (new files are GBK with CR LF).
    bool WriteString(const std::string& section, const std::string& key, const std::string& value);
    bool WriteInt(const std::string& section, const std::string& key, long long value);

private:
    std::string path_;
};

// Number parsing shared by every place that takes a value the way the profile API does.
long long LeadingInt(const std::string& text);
double LeadingReal(const std::string& text);

}  // namespace common
