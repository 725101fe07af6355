#include "farm/ops/list_export.h"

#include <algorithm>
#include <optional>

#include "common/staged_file.h"
#include "common/text_codec.h"
#include "farm/core/serial_counter.h"
#include "farm/ops/list_file.h"
#include "farm/ops/ops_text.h"
#include "farm/ops/serial_number.h"
#include "link/command_service.h"

namespace farm_ops {
namespace {

constexpr std::chrono::milliseconds kSerialConnectTimeout{2000};

std::string FileLine(const std::string& utf8Line) { return common::Utf8ToGbk(utf8Line + "\r\n"); }

// The rows to write, in list order: the request's, or every row.
std::vector<std::size_t> RowsToExport(const ListExportRequest& request, std::size_t rowCount) {
    std::vector<std::size_t> rows;
    if (request.aging || request.rows.empty()) {
        for (std::size_t i = 0; i < rowCount; ++i) rows.push_back(i);
        return rows;
    }
    for (int r : request.rows) {
        if (r >= 0 && static_cast<std::size_t>(r) < rowCount) rows.push_back(static_cast<std::size_t>(r));
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

struct PlannedRow {
    std::size_t index;
    SerialPlan plan;
};

}  // namespace

std::string SerialUpdateCommand(const std::string& serial) { return "/usr/local/sbin/snupdate.sh \"" + serial + "\""; }

// A serial number is written into a device only once the file that records it is in place,
// and the counters it uses are stored before that: a failed file leaves every device as it was,
// and no device ever carries a serial that no file and no counter knows.
ListExportOutcome ExportDeviceList(const ListExportRequest& request, const OperationEnv& env,
                                   const common::Clock& clock) {
    std::string error;
    std::optional<common::StagedFile> file = common::StagedFile::Open(request.path, error);
    if (!file) {
        env.Debug("list export: " + error + "\n");
        env.prompter.Inform(env.Pick(kExportFailed));
        return ListExportOutcome::OpenFailed;
    }
    const std::tm today = clock.LocalNow();
    const std::vector<farm::DeviceRow> all = env.table.Snapshot().rows;

    std::vector<PlannedRow> planned;
    int counters = 0;
    for (std::size_t index : RowsToExport(request, all.size())) {
        planned.push_back({index, PlanSerialNumber(all[index])});
        if (planned.back().plan.needsCounter) ++counters;
    }
    // Taking counters applies the day rule itself; this stores the new day even for an export
    // that needs no counter, and a failure here shows again, with its reason, when one is needed.
    std::string dayReason;
    farm::StartSerialDay(env.config, today, dayReason);
    farm::SerialCounterBlock block;
    if (counters > 0) block = farm::TakeSerialCounters(env.config, today, counters);
    const bool refused = counters > 0 && !block.taken;
    if (refused) env.prompter.Inform(block.reason);

    struct DeviceWrite {
        std::string ip;
        std::string serial;
    };
    std::vector<DeviceWrite> writes;
    int next = block.first;
    file->Write(FileLine(ListTitleLine()));
    for (const PlannedRow& p : planned) {
        const farm::DeviceRow& row = all[p.index];
        SerialOutcome serial;
        if (!p.plan.needsCounter) {
            serial.message = p.plan.message;
        } else if (!refused) {
            serial = ComposeSerialNumber(row, p.plan, next++, today);
        }
        if (!serial.message.empty()) env.prompter.Inform(serial.message);
        if (!EqualsNoCase(serial.serial, kNullSerial)) writes.push_back({row[farm::kColIp], serial.serial});
        file->Write(FileLine(ListLine(ListCellsOf(row), serial.serial)));
    }
    if (!file->Commit(true, error)) {
        env.Debug("list export: " + error + "\n");
        env.prompter.Inform(env.Pick(kExportFailed));
        return ListExportOutcome::WriteFailed;
    }
    for (const DeviceWrite& w : writes) {
        devlink::SendSvcRequest(devlink::MakeSvcRequest(w.ip, devlink::SVC_EXEC, SerialUpdateCommand(w.serial),
                                                        kSerialConnectTimeout, env.ports.svc),
                                env.report());
    }
    if (request.aging) env.Operation("老化结果【" + request.path + "】导出成功\r\n");
    return refused ? ListExportOutcome::SerialsRefused : ListExportOutcome::Done;
}

void ReplaceTableRows(farm::DeviceTable& table, std::string_view listText) {
    std::vector<farm::DeviceRow> rows = ListRows(listText);
    table.Clear();
    for (farm::DeviceRow& row : rows) table.AppendRow(std::move(row));
}

bool ImportDeviceList(const std::string& path, farm::DeviceTable& table, std::string* error) {
    std::string text, reason;
    if (!ReadListFile(path, text, reason)) {
        if (error) *error = reason;
        return false;
    }
    ReplaceTableRows(table, text);
    return true;
}

}  // namespace farm_ops
