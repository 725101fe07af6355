#include "station/core/pool_files.h"

#include <cstdio>
#include <fstream>

#include "common/safe_text.h"
#include "common/strings.h"
#include "common/unique_file.h"
#include "station/core/station_settings.h"

namespace station {

namespace {

constexpr const char* kEntryKeys[3] = {"A", "B", "C"};
constexpr const char* kDefaultUrls[3] = {"stratum+tcp://pool.invalid:8888", "stratum+tcp://pool.invalid:7903",
                                         "stratum+tcp://pool.invalid:6099"};

bool SettingsSafe(const PoolFileSettings& s) {
    if (!common::JsonSafeText(s.password)) return false;
    for (const auto& e : s.entries) {
        if (!common::JsonSafeText(e.url) || !common::JsonSafeText(e.worker)) return false;
    }
    return true;
}

bool WriteWhole(const std::string& path, const std::string& text) {
    common::UniqueFile f = common::OpenFile(path, "wb");
    if (!f) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f.get()) == text.size();
    return common::CloseFile(f) && ok;
}

}  // namespace

PoolFileSettings LoadPoolFileSettings(const common::IniProfile& ini) {
    PoolFileSettings s;
    for (std::size_t i = 0; i < s.entries.size(); ++i) {
        s.entries[i].url = ini.GetString(kSectionPoolFile, std::string("URL") + kEntryKeys[i], kDefaultUrls[i]);
        s.entries[i].worker = ini.GetString(kSectionPoolFile, std::string("WORKER") + kEntryKeys[i], "");
    }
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
        if (i == 1) {
            text += common::Format("\"user\":\"%s\",\n", e.worker.c_str());
        } else {
            text += common::Format("\"user\":\"%s.%d\",\n", e.worker.c_str(), index);
        }
        text += "\"pass\":\"" + s.password + "\"\n";
        text += i + 1 < s.entries.size() ? "}\n,\n" : "}\n";
    }
    text += "]\n,\n";
    text += templateText;
    return text;
}

PoolFilesResult GeneratePoolFiles(const PoolFileSettings& settings, const std::string& templatePath,
                                  const std::string& outDir) {
    PoolFilesResult result;
    std::ifstream in(templatePath, std::ios::binary);
    if (!in) {
        result.outcome = PoolFilesResult::Outcome::NoTemplate;
        return result;
    }
    std::string templ(kPoolTemplateBytes, '\0');
    in.read(templ.data(), static_cast<std::streamsize>(templ.size()));
    templ.resize(static_cast<std::size_t>(in.gcount()));
    if (!SettingsSafe(settings)) {
        result.outcome = PoolFilesResult::Outcome::UnsafeText;
        return result;
    }
    const std::string dir = outDir.empty() ? std::string(".") : outDir;
    for (int i = 0; i < kPoolFileCount; ++i) {
        if (WriteWhole(dir + "/" + PoolFileName(i), PoolFileText(settings, i, templ))) ++result.written;
    }
    return result;
}

}  // namespace station
