#pragma once
// The core's log lines into the main window's two panes.
#include "common/log_sink.h"
#include "farm/ui/log_pane.h"

namespace farm_ui {

class PaneLogSink : public common::LogSink {
public:
    PaneLogSink(LogPane& debug, LogPane& operation) : debug_(&debug), operation_(&operation) {}
    void Append(common::LogPane pane, std::string_view text, bool highlight) override {
        LogPane* target = pane == common::LogPane::Debug ? debug_ : operation_;
        if (target) target->AppendLine(text, highlight);
    }
    // Before the panes go; only once every thread that logs has ended.
    void Detach() { debug_ = operation_ = nullptr; }

private:
    LogPane* debug_;
    LogPane* operation_;
};

}  // namespace farm_ui
