#include "farm/ops/list_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/text_codec.h"
#include "common/unique_fd.h"
#include "farm/ops/list_file.h"
#include "farm/ops/ops_text.h"
#include "farm/ops/serial_number.h"
#include "link/command_service.h"

namespace farm_ops {
namespace {

constexpr devlink::ConnectTimeout kSerialConnectTimeout{2, 0};

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool WriteLine(int fd, const std::string& utf8Line) { return WriteAll(fd, common::Utf8ToGbk(utf8Line + "\r\n")); }

}  // namespace

std::string SerialUpdateCommand(const std::string& serial) {
    return "/usr/local/sbin/snupdate.sh \"" + serial + "\"";
}

ListExportOutcome ExportDeviceList(const ListExportRequest& request, const OperationEnv& env,
                                   const common::Clock& clock) {
    common::UniqueFd file(::open(request.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!file) {
        env.prompter.Inform(env.Pick(kExportFailed));
        return ListExportOutcome::OpenFailed;
    }
    StartSerialDay(env.config, clock);
    bool written = WriteLine(file.get(), ListTitleLine());

    const std::vector<farm::DeviceRow> all = env.table.Snapshot().rows;
    std::vector<int> rows = request.rows;
    if (request.aging || rows.empty()) {
        rows.resize(all.size());
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int>(i);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());

    for (int r : rows) {
        if (r < 0 || static_cast<std::size_t>(r) >= all.size()) continue;
        const farm::DeviceRow& row = all[static_cast<std::size_t>(r)];
        const ListCells cells = ListCellsOf(row);
        const SerialOutcome serial = GenerateSerialNumber(row, env.config, clock.LocalNow());
        if (!serial.message.empty()) env.prompter.Inform(serial.message);
        if (!EqualsNoCase(serial.serial, kNullSerial)) {
            devlink::SendSvcRequest(devlink::MakeSvcRequest(row[farm::kColIp], devlink::SVC_EXEC,
                                                            SerialUpdateCommand(serial.serial),
                                                            kSerialConnectTimeout, env.ports.svc),
                                    env.report());
        }
        written = WriteLine(file.get(), ListLine(cells, serial.serial)) && written;
    }
    if (::close(file.release()) != 0) written = false;
    if (!written) {
        env.prompter.Inform(env.Pick(kExportFailed));
        return ListExportOutcome::WriteFailed;
    }
    if (request.aging) env.Operation("老化结果【" + request.path + "】导出成功\r\n");
    return ListExportOutcome::Done;
}

void ReplaceTableRows(farm::DeviceTable& table, std::string_view listText) {
    std::vector<farm::DeviceRow> rows = ListRows(listText);
    table.Clear();
    for (farm::DeviceRow& row : rows) table.AppendRow(std::move(row));
}

bool ImportDeviceList(const std::string& path, farm::DeviceTable& table) {
    std::string text;
    if (!common::ReadTextFile(path, text)) return false;
    ReplaceTableRows(table, text);
    return true;
}

}  // namespace farm_ops
