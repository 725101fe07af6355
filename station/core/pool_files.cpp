/*
 * Builds the numbered pool configuration files. The settings come from the ini file, and the
 * template is read with a size cap and checked to be text. Each file is a JSON pools array with
 * three entries followed directly by the template. Files are written one by one through a staged
 * file, and only those fully committed are counted.
 */
#include "station/core/pool_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "common/safe_text.h"
#include "common/staged_file.h"
#include "common/strings.h"
#include "common/unique_fd.h"
#include "station/core/station_settings.h"

namespace station {

namespace {

// These suffixes give the keys URLA/WORKERA and so on, with the default URL used when a key is
// missing.
constexpr const char* kEntryKeys[3] = {"A", "B", "C"};
constexpr const char* kDefaultUrls[3] = {"stratum+tcp://pool.invalid:8888", "stratum+tcp://pool.invalid:7903",
                                         "stratum+tcp://pool.invalid:6099"};

bool SettingsSafe(const PoolFileSettings& s) {
    // The texts are put between JSON quotes unescaped, so each must pass JsonSafeText or nothing
    // is written.
    if (!common::JsonSafeText(s.password)) return false;
    for (const auto& e : s.entries) {
        if (!common::JsonSafeText(e.url) || !common::JsonSafeText(e.worker)) return false;
    }
    return true;
}

bool WriteWhole(const std::string& path, const std::string& text) {
    std::string error;
    std::optional<common::StagedFile> file =
        common::StagedFile::Open(path, error, common::StagedFile::Placement::ReplaceName);
    // A file counts only when opening, writing and committing all succeed.
    return file && file->Write(text) && file->Commit(false, error);
}

// Tabs and line ends are the only control bytes a configuration template has; anything else
// (a device's endless zeros, a binary picked by mistake) would end up in all 120 files.
bool LooksLikeText(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // DEL (0x7f) is treated as a control byte too.
        return (u < 0x20 && c != '\t' && c != '\n' && c != '\r') || u == 0x7f;
    });
}

enum class TemplateRead { Read, Missing, NotText };

// The first kPoolTemplateBytes of a regular file; a pipe or device under the name is not read
// at all, so neither an endless source nor one that never writes holds the generator.
TemplateRead ReadTemplate(const std::string& path, std::string& text) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer. An unopenable path counts as
    // missing, and a non-regular file as not text.
    common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) return TemplateRead::Missing;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return TemplateRead::NotText;
    text.assign(kPoolTemplateBytes, '\0');
    std::size_t got = 0;
    // Short reads are continued and EINTR is retried. A template longer than kPoolTemplateBytes is
    // cut there without notice.
    while (got < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return TemplateRead::Missing;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    return LooksLikeText(text) ? TemplateRead::Read : TemplateRead::NotText;
}

}  // namespace

PoolFileSettings LoadPoolFileSettings(const common::IniProfile& ini) {
    PoolFileSettings s;
    for (std::size_t i = 0; i < s.entries.size(); ++i) {
        s.entries[i].url = ini.GetString(kSectionPoolFile, std::string("URL") + kEntryKeys[i], kDefaultUrls[i]);
        s.entries[i].worker = ini.GetString(kSectionPoolFile, std::string("WORKER") + kEntryKeys[i], "");
    }
    // The password is never read from the ini. It is always the placeholder.
    s.password = kPoolPlaceholderPassword;
    return s;
}

std::string PoolFileName(int index) { return common::Format("cgminer.conf%d.xtc", index); }

std::string PoolFileText(const PoolFileSettings& s, int index, std::string_view templateText) {
    std::string text = "{\n\"pools\":[\n";
    for (std::size_t i = 0; i < s.entries.size(); ++i) {
        const PoolFileEntry& e = s.entries[i];
        text += "{\n";
        text += common::Format("\"url\":\"%s\",\n", e.url.c_str());
        // Entry B's user is the worker as typed, while A and C get the file's index: worker "w" in
        // file 7 gives "w.7".
        if (i == 1) {
            text += common::Format("\"user\":\"%s\",\n", e.worker.c_str());
        } else {
            text += common::Format("\"user\":\"%s.%d\",\n", e.worker.c_str(), index);
        }
        text += "\"pass\":\"" + s.password + "\"\n";
        text += i + 1 < s.entries.size() ? "}\n,\n" : "}\n";
    }
    text += "]\n,\n";
    // The template follows the comma straight away, so it supplies the rest of the object.
    text += templateText;
    return text;
}

PoolFilesResult GeneratePoolFiles(const PoolFileSettings& settings, const std::string& templatePath,
                                  const std::string& outDir) {
    PoolFilesResult result;
    std::string templ;
    // Template problems are reported before the settings are checked, and either one stops all
    // writing.
    switch (ReadTemplate(templatePath, templ)) {
        case TemplateRead::Missing:
            result.outcome = PoolFilesResult::Outcome::NoTemplate;
            return result;
        case TemplateRead::NotText:
            result.outcome = PoolFilesResult::Outcome::TemplateNotText;
            return result;
        case TemplateRead::Read:
            break;
    }
    if (!SettingsSafe(settings)) {
        result.outcome = PoolFilesResult::Outcome::UnsafeText;
        return result;
    }
    const std::string dir = outDir.empty() ? std::string(".") : outDir;
    for (int i = 0; i < kPoolFileCount; ++i) {
        // A file that fails is skipped and the rest are still written. written counts only the
        // successes.
        if (WriteWhole(dir + "/" + PoolFileName(i), PoolFileText(settings, i, templ))) ++result.written;
    }
    return result;
}

}  // namespace station
