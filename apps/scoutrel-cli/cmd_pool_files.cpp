#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "apps/scoutrel-cli/cli_station.h"
#include "apps/scoutrel-cli/commands.h"
#include "common/ini_profile.h"
#include "common/safe_text.h"
#include "common/strings.h"
#include "station/core/pool_files.h"
#include "station/core/station_settings.h"

namespace scoutrel_cli {

// pool-files TEMPLATE OUTDIR: the pool dialog's hidden generator, with the three pools of the
// station's config.ini ([POOLFILE]). Exit 0 when the files were written, 1 otherwise.
int CmdPoolFiles(const common::CliCommon& common, const Args& args) {
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: scoutrel-cli pool-files TEMPLATE OUTDIR\n");
        return 2;
    }
    // The generator writes into an existing folder; the command line makes it first.
    std::error_code error;
    std::filesystem::create_directories(args[1], error);
    if (!std::filesystem::is_directory(args[1])) {
        std::fprintf(stderr, "scoutrel-cli: %s is not a folder that can be made (%s)\n",
                     common::TerminalText(args[1]).c_str(), error.message().c_str());
        return 1;
    }
    const common::IniProfile ini(StationConfigPath(common));
    common::Lang lang = station::LoadStationSettings(ini).lang;
    if (common.langGiven) lang = common.lang;
    const station::PoolFilesResult r = station::GeneratePoolFiles(station::LoadPoolFileSettings(ini), args[0], args[1]);
    switch (r.outcome) {
        case station::PoolFilesResult::Outcome::NoTemplate:
            std::fprintf(stderr, "%s\n", station::kNoPoolTemplateText);
            return 1;
        case station::PoolFilesResult::Outcome::TemplateNotText:
            std::fprintf(stderr, "%s\n", station::kPoolTemplateNotText.in(lang));
            return 1;
        case station::PoolFilesResult::Outcome::UnsafeText:
            std::fprintf(stderr, "%s\n", station::kPoolFileUnsafeText.in(lang));
            return 1;
        case station::PoolFilesResult::Outcome::Written:
            break;
    }
    // Success is said only for the whole series.
    if (r.written != station::kPoolFileCount) {
        std::fprintf(stderr, "%s\n",
                     common::Format(station::kPoolFilesPartlyWritten.in(lang), r.written, station::kPoolFileCount,
                                    common::TerminalText(args[1]).c_str())
                         .c_str());
        return 1;
    }
    std::printf("%s\n", station::kPoolFilesDoneText);
    return 0;
}

}  // namespace scoutrel_cli
