#pragma once
// Scoutrel's routing of the datagrams its dispatcher takes from the queue: records to the
// device list, refusals of an address setting to the window, and every report code to the
// work that awaits it. The reactions belong to the window and the operations, which implement
// `StationDatagramHooks`; the routing, this layer's own log lines and the `report event` are
// done here.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/language.h"
#include "common/log_sink.h"
#include "link/datagram_dispatcher.h"
#include "link/datagram_state.h"
#include "link/dev_package.h"

namespace devlink {
class DatagramStation;
}

namespace station {

// Called on the dispatcher thread. The defaults do nothing.
class StationDatagramHooks {
public:
    virtual ~StationDatagramHooks() = default;
    // Every report, before it is routed (observers: the command-line program, tests).
    virtual void OnReportReceived(const devlink::DevReport&, const std::string& /*timeText*/) {}
    // A search reply, or a successful address-setting reply: add or update the board's row.
    virtual void OnDeviceRecord(const devlink::DevRecord&, std::size_t /*length*/) {}
    // The board of the last address-setting request refused it (1 no such user, 2 wrong
    // password, 3 other); shown on the window thread.
    virtual void OnSettingRefused(int32_t /*setResult*/, const std::string& /*lastTarget*/) {}
    // Code 0; the LED test acts only while it is pending.
    virtual void OnLedTestReport() {}
    // Code 2: the working serial ports, bit 0 = port 1.
    virtual void OnUartTestReport(uint32_t /*mask*/) {}
    // Code 3 (its lines are logged here): re-enable the command, stop its time-out.
    virtual void OnExecuteReport(const devlink::DevReport&) {}
    // Code 4 (its line is logged here): count the result.
    virtual void OnUpgradeResult(bool /*success*/) {}
    // Code 7 (its line is logged here): count the result.
    virtual void OnSetPoolsResult(bool /*success*/) {}
    // Codes 8 and 9: EEPROM read and write results.
    virtual void OnReadE2Report(const devlink::DevReport&, const std::string& /*timeText*/) {}
    virtual void OnWriteE2Report(const devlink::DevReport&, const std::string& /*timeText*/) {}
    // Codes 10, 12 and 11: test results.
    virtual void OnMiniTestReport(const devlink::MiniTestResult&) {}
    virtual void OnRkTestReport(const devlink::MiniTestResult&) {}
    virtual void OnBoardTestReport(const devlink::BoardTestResult&) {}
};

class ReportGate;

class StationDatagramRoutes : public devlink::DatagramRoutes {
public:
    StationDatagramRoutes(StationDatagramHooks& hooks, const devlink::DatagramTargets& targets,
                          devlink::ReportEvent& reportEvent, common::StationLogSink& log);
    StationDatagramRoutes(StationDatagramHooks& hooks, devlink::DatagramStation& station, common::StationLogSink& log);

    void OnRecord(uint32_t type, const devlink::DevRecord& record, std::size_t length) override;
    void OnSettingRefused(const devlink::DevRecord& record) override;
    void OnReport(const devlink::DevReport& report, const std::string& timeText, std::size_t length) override;

    // From now on a report of a gated code is routed only when the gate takes it; the others
    // are logged as unexpected in the flag's language. Both must outlive the routes.
    void SetGate(ReportGate* gate, const common::LanguageFlag* lang) {
        gate_ = gate;
        lang_ = lang;
    }

private:
    void Log(const std::string& text);

    StationDatagramHooks& hooks_;
    const devlink::DatagramTargets& targets_;
    devlink::ReportEvent& reportEvent_;
    common::StationLogSink& log_;
    ReportGate* gate_ = nullptr;
    const common::LanguageFlag* lang_ = nullptr;
};

}  // namespace station
