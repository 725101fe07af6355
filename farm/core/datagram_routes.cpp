/*
 * Passes the dispatcher's search replies and reports on to the FarmDatagramHooks of the window and
 * dialogs, and writes to the operation log where no hook is involved. It also sets reportEvent_
 * for pool and set-name reports, and for upgrade reports that answer a single target. The second
 * constructor takes the targets and the report event from a DatagramStation.
 */
#include "farm/core/datagram_routes.h"

#include "link/datagram_station.h"

namespace farm {

FarmDatagramRoutes::FarmDatagramRoutes(FarmDatagramHooks& hooks, const devlink::DatagramTargets& targets,
                                       devlink::ReportEvent& reportEvent, common::LogSink& log)
    : hooks_(hooks), targets_(targets), reportEvent_(reportEvent), log_(log) {}

FarmDatagramRoutes::FarmDatagramRoutes(FarmDatagramHooks& hooks, devlink::DatagramStation& station,
                                       common::LogSink& log)
    : FarmDatagramRoutes(hooks, station.targets(), station.reportEvent(), log) {}

void FarmDatagramRoutes::OnRecord(uint32_t type, const devlink::DevRecord& record, std::size_t length) {
    if (type != devlink::PKT_SearchReply) return;
    // exchange(true) tests and sets the flag in one step. An announcement that arrives while
    // another is still with the dialog is dropped, not queued. The flag is cleared only after the
    // synchronous hook returns.
    if (!hooks_.NamingDialogOpen() || namingBusy_.exchange(true)) return;
    hooks_.OnAnnouncement(record, length);
    namingBusy_.store(false);
}

void FarmDatagramRoutes::OnReport(const devlink::DevReport& report, const std::string& timeText, std::size_t) {
    hooks_.OnReportReceived(report, timeText);
    switch (report.code) {
        case devlink::CMD_Upgrade: {
            // ResolveUpgradeReport matches the report against targets_ to name the device.
            devlink::UpgradeOutcome outcome = devlink::ResolveUpgradeReport(report, targets_);
            hooks_.OnUpgradeResult(outcome.device, outcome.success);
            if (outcome.singleTarget) reportEvent_.Set();
            break;
        }
        case devlink::CMD_SetPools:
            log_.Append(common::LogPane::Operation, report.result != 0 ? "矿池配置成功\r\n" : "矿池配置失败\r\n",
                        false);
            reportEvent_.Set();
            break;
        case devlink::CMD_SetName:
            hooks_.OnSetNameResult(report);
            // A set-name result also frees namingBusy_, so the next announcement can reach the
            // dialog.
            namingBusy_.store(false);
            reportEvent_.Set();
            break;
        case devlink::CMD_ReadName:
            // A zero result is logged as a failure; a non-zero result with an empty text is
            // ignored.
            if (report.result == 0) {
                log_.Append(common::LogPane::Operation, "读取名字失败\r\n", false);
            } else if (!report.text.empty()) {
                hooks_.OnDeviceName(report.target, report.text);
            }
            break;
        default:
            break;
    }
}

}  // namespace farm
