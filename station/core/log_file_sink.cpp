#include "station/core/log_file_sink.h"

#include <cstdio>

#include "common/text_codec.h"
#include "common/unique_file.h"

namespace station {

void FileCopyLogSink::Append(std::string_view text, common::LineFormat format, bool copyToFile) {
    inner_.Append(text, format, copyToFile);
    if (!copyToFile || path_.empty()) return;
    // The operators' spreadsheets and editors read the station's files in GBK.
    const std::string bytes = common::Utf8ToGbk(text);
    std::lock_guard lock(fileMutex_);
    if (const common::UniqueFile f = common::OpenFile(path_, "ab")) std::fwrite(bytes.data(), 1, bytes.size(), f.get());
}

}  // namespace station
