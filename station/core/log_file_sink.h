#pragma once
// The station's log with its copy to log.txt: every line goes to the pane (or whatever the
// front end gives), and a line marked for the file is also appended, unchanged and without a
// time stamp, to the file. The file is opened for each line and closed after it, as the
// operators' other tools may read it meanwhile; a file that cannot be written is ignored.
#include <mutex>
#include <string>

#include "common/log_sink.h"

namespace station {

class FileCopyLogSink : public common::StationLogSink {
public:
    // An empty path copies nothing.
    FileCopyLogSink(common::StationLogSink& inner, std::string path) : inner_(inner), path_(std::move(path)) {}
    void Append(std::string_view text, common::LineFormat format, bool copyToFile) override;

private:
    common::StationLogSink& inner_;
    std::string path_;
    std::mutex fileMutex_;  // lines of several threads stay whole in the file
};

}  // namespace station
