/*
 * Reads and writes an INI settings file. Reads go through a per-object cache that Find rebuilds
 * only when the file's identity, size or times change. Writes rewrite the whole file line by line
 * and replace it through ReplaceFileContent. One process-wide mutex orders file access across
 * every IniProfile object, and Find takes it before the cache's own mutex, so a write by one
 * object and a reparse by another never interleave. Section and key names match without regard to
 * ASCII case.
 */
#include "common/ini_profile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "common/c_number.h"
#include "common/file_replace.h"
#include "common/strings.h"
#include "common/text_codec.h"

namespace common {
namespace {

// One lock for every profile object: two objects may name the same file.
std::mutex& FileMutex() {
    static std::mutex m;
    return m;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string cur;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // A last line without LF is kept, while a final LF adds no empty line: "a\nb" and "a\nb\n"
    // both give two lines.
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}

// "[NAME]" -> NAME
bool SectionName(const std::string& line, std::string& name) {
    const std::string t(Trim(line));
    // For example, "[net] x" gives "net", since text after ']' is ignored; a '[' with no ']' is no
    // section.
    if (t.size() < 2 || t.front() != '[') return false;
    std::size_t close = t.find(']');
    if (close == std::string::npos) return false;
    name = Trim(std::string_view(t).substr(1, close - 1));
    return true;
}

bool KeyOf(const std::string& line, std::string& key, std::string& value) {
    const std::string_view t = Trim(line);
    // Lines starting with ';' or '#' are comments even when they contain '='.
    if (!t.empty() && (t[0] == ';' || t[0] == '#')) return false;
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    key = Trim(std::string_view(line).substr(0, eq));
    value = Trim(std::string_view(line).substr(eq + 1));
    return !key.empty();
}

std::string Unquote(const std::string& v) {
    // Only matching quotes at both ends are removed, so a value 'x" keeps both marks.
    if (v.size() >= 2 && ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\''))) {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

// Cut to maxChars bytes without splitting a UTF-8 sequence.
std::string CutUtf8(const std::string& v, std::size_t maxChars) {
    if (v.size() <= maxChars) return v;
    std::size_t n = maxChars;
    while (n > 0 && (static_cast<unsigned char>(v[n]) & 0xC0) == 0x80) --n;
    return v.substr(0, n);
}

}  // namespace

long long LeadingInt(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    long long v = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // Once the value reaches 2^55, further digits are read but not added, so a long digit run
        // cannot overflow; "12abc" gives 12 and "abc" gives 0.
        if (v < (1LL << 55)) v = v * 10 + (text[i] - '0');
    }
    return negative ? -v : v;
}

double LeadingReal(const std::string& text) { return ParseRealC(text); }

// The file as last parsed: the first value of each (section, key), names in lower case.
struct IniProfile::Parsed {
    std::mutex mutex;
    bool valid = false;
    bool exists = false;
    // The stat of the file when values was filled, compared by SameFile to decide whether to
    // reparse.
    struct stat seen {};
    std::map<std::string, std::map<std::string, std::string>> values;
};

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
    // Size and both modification and change times are compared as well as inode and device, so an
    // edit in place or a replacing rename forces a reparse.
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Reads the file text under the file lock; false when there is no readable file or it is
// beyond the bound.
bool ReadProfileText(const std::string& path, std::string& text) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<unsigned long long>(st.st_size) > kMaxProfileBytes) {
        return false;
    }
    return ReadTextFile(path, text);
}

}  // namespace

bool UsableProfileFile(const std::string& path, std::string& why) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // A missing file is usable; it is created on the first write.
        if (errno == ENOENT) return true;
        why = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = S_ISDIR(st.st_mode) ? "a folder, not a settings file" : "not a regular file";
        return false;
    }
    if (static_cast<unsigned long long>(st.st_size) > kMaxProfileBytes) {
        why = "larger than " + std::to_string(kMaxProfileBytes / (1024 * 1024)) + " MiB";
        return false;
    }
    return true;
}

IniProfile::IniProfile(std::string path) : path_(std::move(path)), parsed_(std::make_shared<Parsed>()) {}

std::optional<std::string> IniProfile::Find(const std::string& section, const std::string& key) const {
    std::lock_guard fileLock(FileMutex());
    std::lock_guard lock(parsed_->mutex);
    Parsed& p = *parsed_;
    struct stat st {};
    const bool exists = ::stat(path_.c_str(), &st) == 0;
    if (!p.valid || exists != p.exists || (exists && !SameFile(st, p.seen))) {
        p.values.clear();
        p.exists = exists;
        p.seen = st;
        p.valid = true;
        std::string text;
        // An unreadable or oversized file leaves the cache empty but valid, so lookups miss until
        // the file changes.
        if (exists && ReadProfileText(path_, text)) {
            std::string current;
            bool inSection = false;
            for (const std::string& raw : SplitLines(ToLf(text))) {
                std::string name, k, v;
                if (SectionName(raw, name)) {
                    current = LowerAscii(name);
                    inSection = true;
                    continue;
                }
                // Lines before the first section header are ignored. emplace keeps the first value
                // when a key repeats, even across two headers of one section.
                if (inSection && KeyOf(raw, k, v)) p.values[current].emplace(LowerAscii(k), Unquote(v));
            }
        }
    }
    const auto sec = p.values.find(LowerAscii(section));
    if (sec == p.values.end()) return std::nullopt;
    const auto it = sec->second.find(LowerAscii(key));
    if (it == sec->second.end()) return std::nullopt;
    return it->second;
}

std::string IniProfile::GetString(const std::string& section, const std::string& key, const std::string& def,
                                  std::size_t maxChars) const {
    auto v = Find(section, key);
    // The default goes through the same cut as a stored value.
    return CutUtf8(v ? *v : def, maxChars);
}

long long IniProfile::GetInt(const std::string& section, const std::string& key, long long def) const {
    auto v = Find(section, key);
    // A found value with no leading number gives 0, not def.
    return v ? LeadingInt(*v) : def;
}

double IniProfile::GetReal(const std::string& section, const std::string& key, const std::string& def,
                           std::size_t maxChars) const {
    return LeadingReal(GetString(section, key, def, maxChars));
}

bool IsProfileValue(const std::string& text) {
    // The length 3 keeps the NUL in the set; a plain C string would end before it.
    return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

bool IniProfile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    const auto goodName = [](const std::string& name) {
        return IsProfileValue(name) && name.find_first_of("=[]") == std::string::npos && !Trim(name).empty();
    };
    // Values with line breaks or NUL, and names with '=', '[' or ']', would change the file's
    // structure on reparse, so they are refused before anything is read.
    if (!IsProfileValue(value) || !goodName(section) || !goodName(key)) return false;
    std::lock_guard lock(FileMutex());
    std::string text;
    // A new file is written as GBK; an existing one keeps the encoding that ReadTextFile reports
    // in enc.
    FileEncoding enc = FileEncoding::Gbk;
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0) {
        // A file beyond the bound is not rewritten from the part that could be read.
        if (!S_ISREG(st.st_mode) || static_cast<unsigned long long>(st.st_size) > kMaxProfileBytes) return false;
        ReadTextFile(path_, text, &enc);
    }
    std::vector<std::string> lines = SplitLines(ToLf(text));
    const std::string entry = key + "=" + value;

    bool inSection = false, sectionFound = false, done = false;
    std::size_t lastContent = 0;  // insertion point: after the section's last key line
    for (std::size_t i = 0; i < lines.size() && !done; ++i) {
        std::string name, k, v;
        if (SectionName(lines[i], name)) {
            // Only the first section of that name is edited; the next header after it ends the
            // search.
            if (inSection) break;
            inSection = EqualsNoCase(name, section);
            if (inSection) {
                sectionFound = true;
                lastContent = i;
            }
            continue;
        }
        if (!inSection) continue;
        // The first key line that matches without regard to case is overwritten, taking the
        // caller's spelling of the key.
        if (KeyOf(lines[i], k, v) && EqualsNoCase(k, key)) {
            lines[i] = entry;
            done = true;
        } else if (KeyOf(lines[i], k, v)) {
            // Only key lines move the insertion point, so blank or comment lines after the last
            // key stay below the new entry.
            lastContent = i;
        }
    }
    if (!done) {
        if (sectionFound) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastContent + 1), entry);
        } else {
            // A missing section is appended at the end of the file, header then entry.
            lines.push_back("[" + section + "]");
            lines.push_back(entry);
        }
    }
    std::string out;
    // Lines are joined with LF before encoding, whatever line ends the file had.
    for (const auto& l : lines) out += l + "\n";
    // Written beside the file and renamed, so a crash mid-write never leaves half a config.
    return ReplaceFileContent(path_, EncodeFileText(out, enc));
}

void IniProfile::Refresh() {
    std::lock_guard lock(parsed_->mutex);
    // Takes only the cache mutex; the next Find rereads the file whatever its stat says.
    parsed_->valid = false;
}

bool IniProfile::WriteInt(const std::string& section, const std::string& key, long long value) {
    return WriteString(section, key, std::to_string(value));
}

}  // namespace common
