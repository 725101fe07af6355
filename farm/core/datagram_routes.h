#pragma once
// Rigvane's routing of the datagrams its dispatcher takes from the queue. Rigvane receives
// every report but acts only on upgrade results (4), pool results (7), set-name results (20)
// and device names (21), and on announcements (search replies) while the naming dialog is
// open. The reactions belong to the window and dialogs, which implement `FarmDatagramHooks`.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/log_sink.h"
#include "link/datagram_dispatcher.h"
#include "link/datagram_state.h"
#include "link/dev_package.h"

namespace devlink {
class DatagramStation;
}

namespace farm {

// Called on the dispatcher thread. The defaults do nothing.
class FarmDatagramHooks {
public:
    virtual ~FarmDatagramHooks() = default;
    virtual void OnReportReceived(const devlink::DevReport&, const std::string& /*timeText*/) {}
    // Whether the naming dialog is open now.
    virtual bool NamingDialogOpen() const { return false; }
    // A board announced itself while the dialog is open and no naming is in progress. Handled
    // synchronously: the dispatcher waits while the operator confirms.
    virtual void OnAnnouncement(const devlink::DevRecord&, std::size_t /*length*/) {}
    // Code 4: `device` is the address of the last upgrade request when the report answers it,
    // else the report's own target text. Logging and counting are the campaign's.
    virtual void OnUpgradeResult(const std::string& /*device*/, bool /*success*/) {}
    // Code 20: the set-name result of the naming in progress.
    virtual void OnSetNameResult(const devlink::DevReport&) {}
    // Code 21 with a result and a name: every row with this MAC takes the name.
    virtual void OnDeviceName(const std::string& /*mac*/, const std::string& /*name*/) {}
};

class FarmDatagramRoutes : public devlink::DatagramRoutes {
public:
    FarmDatagramRoutes(FarmDatagramHooks& hooks, const devlink::DatagramTargets& targets,
                       devlink::ReportEvent& reportEvent, common::LogSink& log);
    FarmDatagramRoutes(FarmDatagramHooks& hooks, devlink::DatagramStation& station, common::LogSink& log);

    void OnRecord(uint32_t type, const devlink::DevRecord& record, std::size_t length) override;
    void OnSettingRefused(const devlink::DevRecord&) override {}
    void OnReport(const devlink::DevReport& report, const std::string& timeText, std::size_t length) override;

    // Set while an announcement is with the dialog; cleared when the dialog has handled it and
    // when a set-name result arrives, so that one confirmation is shown at a time.
    bool namingBusy() const { return namingBusy_.load(); }

private:
    FarmDatagramHooks& hooks_;
    const devlink::DatagramTargets& targets_;
    devlink::ReportEvent& reportEvent_;
    common::LogSink& log_;
    std::atomic<bool> namingBusy_{false};
};

}  // namespace farm
