/*
 * Takes parsed datagrams from the dispatcher and hands them on. Records and address-setting
 * refusals go straight to the hooks. OnReport first shows every report to the hooks, then checks
 * it against the optional gate and switches on its code. For the pool, EEPROM, test and name codes
 * it also sets the report event, so a caller waiting for that answer can go on. The LED,
 * serial-port and command reports leave the event alone, and an upgrade sets it only for a single
 * target.
 */
#include "station/core/datagram_routes.h"

#include <cstdio>

#include "link/datagram_station.h"
#include "station/core/report_gate.h"
#include "station/core/station_lines.h"

namespace station {

using devlink::DevReport;

StationDatagramRoutes::StationDatagramRoutes(StationDatagramHooks& hooks, const devlink::DatagramTargets& targets,
                                             devlink::ReportEvent& reportEvent, common::StationLogSink& log)
    : hooks_(hooks), targets_(targets), reportEvent_(reportEvent), log_(log) {}

// Uses the targets and report event the station owns, so these routes and the station share that
// state.
StationDatagramRoutes::StationDatagramRoutes(StationDatagramHooks& hooks, devlink::DatagramStation& station,
                                             common::StationLogSink& log)
    : StationDatagramRoutes(hooks, station.targets(), station.reportEvent(), log) {}

void StationDatagramRoutes::Log(const std::string& text) { log_.Append(text, common::LineFormat::Default, false); }

void StationDatagramRoutes::OnRecord(uint32_t, const devlink::DevRecord& record, std::size_t length) {
    hooks_.OnDeviceRecord(record, length);
}

void StationDatagramRoutes::OnSettingRefused(const devlink::DevRecord& record) {
    // The refusal is paired with the address of the last setting request as the targets keep it.
    hooks_.OnSettingRefused(record.setResult, targets_.LastTarget());
}

void StationDatagramRoutes::OnReport(const DevReport& report, const std::string& timeText, std::size_t) {
    // Runs before the gate, so observers also see reports the gate then turns away.
    hooks_.OnReportReceived(report, timeText);
    if (gate_ && !gate_->Accept(report)) {
        // Without a language flag the line is worded in Chinese. A rejected report reaches no
        // other hook and sets no event.
        Log(UnexpectedReportLine(report, lang_ ? lang_->get() : common::Lang::Cn));
        return;
    }
    switch (report.code) {
        case devlink::CMD_LedTest:
            hooks_.OnLedTestReport();
            break;
        case devlink::CMD_UARTTest:
            hooks_.OnUartTestReport(report.uartMask());
            break;
        case devlink::CMD_EXECUTE:
            hooks_.OnExecuteReport(report);
            Log(Format("设备%s系统命令运行结束\r\n", report.target.c_str()));
            Log(Format("运行结果[%d]:\r\n%s\r\n", report.result, report.text.c_str()));
            break;
        case devlink::CMD_Upgrade: {
            devlink::UpgradeOutcome outcome = devlink::ResolveUpgradeReport(report, targets_);
            Log(Format(outcome.success ? "升级%s成功\r\n" : "升级%s失败\r\n", outcome.device.c_str()));
            hooks_.OnUpgradeResult(outcome.success);
            if (outcome.singleTarget) reportEvent_.Set();
            break;
        }
        case devlink::CMD_SetPools:
            // A nonzero result counts as success, here and for the name codes below.
            Log(report.result != 0 ? "矿池配置成功\r\n" : "矿池配置失败\r\n");
            hooks_.OnSetPoolsResult(report.result != 0);
            reportEvent_.Set();
            break;
        case devlink::CMD_ReadE2:
            hooks_.OnReadE2Report(report, timeText);
            reportEvent_.Set();
            break;
        case devlink::CMD_WriteE2:
            hooks_.OnWriteE2Report(report, timeText);
            reportEvent_.Set();
            break;
        case devlink::CMD_MiniTest:
            hooks_.OnMiniTestReport(report.test);
            reportEvent_.Set();
            break;
        case devlink::CMD_RkTest:
            hooks_.OnRkTestReport(report.test);
            reportEvent_.Set();
            break;
        case devlink::CMD_BoardTest:
            hooks_.OnBoardTestReport(report.board);
            reportEvent_.Set();
            break;
        case devlink::CMD_SetName:
            Log(report.result != 0 ? "设置名字成功\r\n" : "设置名字失败\r\n");
            reportEvent_.Set();
            break;
        case devlink::CMD_ReadName:
            Log(report.result != 0 ? Format("读取名字成功 %s\r\n", report.text.c_str())
                                   : std::string("读取名字失败\r\n"));
            reportEvent_.Set();
            break;
        // Codes without a case are dropped silently.
        default:
            break;
    }
}

}  // namespace station
