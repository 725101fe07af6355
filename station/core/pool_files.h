#pragma once
// The hidden generator of the pool dialog: 120 miner configuration files cgminer.conf%d.xtc,
// each with three fixed pools in front of the template cgminer.conf.xtc, for boards prepared
// offline. The three pools are settings without built-in hosts or workers ([POOLFILE]).
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/ini_profile.h"
#include "common/language.h"

namespace station {

inline constexpr const char* kSectionPoolFile = "POOLFILE";
inline constexpr const char* kPoolTemplateName = "cgminer.conf.xtc";
inline constexpr int kPoolFileCount = 120;
// At most this much of the template is used.
inline constexpr std::size_t kPoolTemplateBytes = 1023;

struct PoolFileEntry {
    std::string url;
    std::string worker;
};

// Entries A, B and C; A and C get the file's index after the worker, B does not.
struct PoolFileSettings {
    std::array<PoolFileEntry, 3> entries;
    std::string password;  // the pool rows' one-character placeholder
};

// URLA, WORKERA, URLB ... of [POOLFILE]; ports 8888, 7903 and 6099 where a URL is missing.
PoolFileSettings LoadPoolFileSettings(const common::IniProfile& ini);

// The text of file `index`: the three pools, then the template unchanged. Lines end with LF.
std::string PoolFileText(const PoolFileSettings& settings, int index, std::string_view templateText);

// "cgminer.conf%d.xtc".
std::string PoolFileName(int index);

struct PoolFilesResult {
    enum class Outcome { Written, NoTemplate, TemplateNotText, UnsafeText };
    Outcome outcome = Outcome::Written;
    int written = 0;  // files created; one that cannot be created is skipped
};

// Reads at most kPoolTemplateBytes of the template and writes the 120 files into `outDir`,
// replacing existing ones (a link or pipe planted under a file's name is replaced, never
// written through). A setting that would break the files' JSON writes nothing, and so does a
// template that is no regular file or holds bytes no text file has (NUL, other controls).
PoolFilesResult GeneratePoolFiles(const PoolFileSettings& settings, const std::string& templatePath,
                                  const std::string& outDir);

// The generator's message box texts.
inline constexpr const char* kNoPoolTemplateText = "请检查模板文件cgminer.conf.xtc是否存在";
inline constexpr const char* kPoolFilesDoneText = "生成成功！";
inline constexpr common::BiText kPoolTemplateNotText{
    "模板文件cgminer.conf.xtc不是文本文件，未生成配置文件",
    "The template cgminer.conf.xtc is no text file; no file was written"};
// %d of %d files, then the folder.
inline constexpr common::BiText kPoolFilesPartlyWritten{"只生成了%d个配置文件（共%d个）：%s",
                                                        "Only %d of %d configuration files were written in %s"};
inline constexpr common::BiText kPoolFileUnsafeText{
    "生成配置文件的矿池设置含有双引号、反斜杠或控制字符，未生成配置文件",
    "A pool setting of the configuration files holds a double quote, a backslash or a control character; no file "
    "was written"};

}  // namespace station
