#pragma once
// The core's log lines into the main window's two panes.
#include "common/log_sink.h"
#include "farm/ui/log_pane.h"

namespace farm_ui {

class PaneLogSink : public common::LogSink {
public:
    PaneLogSink(LogPane& debug, LogPane& operation) : debug_(debug), operation_(operation) {}
    void Append(common::LogPane pane, std::string_view text, bool highlight) override {
        (pane == common::LogPane::Debug ? debug_ : operation_).AppendLine(text, highlight);
    }

private:
    LogPane& debug_;
    LogPane& operation_;
};

}  // namespace farm_ui
