#include "farm/core/status_query.h"

#include <json/json.h>
#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "common/strings.h"
#include "common/time_span.h"
#include "farm/core/error_advice.h"
#include "farm/core/model_catalogue.h"
#include "farm/core/power_consumption.h"
#include "farm/core/status_reading.h"
#include "link/command_service.h"
#include "link/dev_name_request.h"
#include "link/miner_api.h"

namespace farm {

namespace {

constexpr int kExchangeTimeoutMs = 2000;  // send and receive, every API exchange
constexpr int kAttempts = 2;

using common::EqualsNoCase;

std::string Trimmed(const std::string& s) {
    const std::size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// --- one query ---------------------------------------------------------------------------------

class Query {
public:
    Query(const ProbeSlot& slot, const ConfigStore& config, common::LogSink& log, std::string filter, int deadlineMs)
        : slot_(slot),
          log_(log),
          report_{&log, nullptr},
          ports_(config.Ports()),
          timeout_(devlink::ConnectTimeoutFromMs(config.Get(IntSetting::Timeout))),
          lang_(config.Language()),
          filter_(std::move(filter)),
          filterIsAll_(EqualsNoCase(filter_, kModelFilterAll)),
          deadlineMs_(deadlineMs) {}

    void Run() {
        bool devsSeen = false;
        bool acceptedUnknown = false;
        for (int attempt = 0; attempt < kAttempts && !devsSeen && !acceptedUnknown; ++attempt) {
            // Each attempt reads the device afresh: texts are built by appending, and a second
            // attempt must not add its readings to those of the first.
            reading_ = StatusReading{};
            reading_.record.ip = slot_.ip;
            reading_.record.mac = slot_.mac;
            Attempt(devsSeen, acceptedUnknown);
        }
    }

    const DeviceStatus& record() const { return reading_.record; }
    DeviceStatus& record() { return reading_.record; }
    StatusWord status() const { return reading_.status; }
    bool filterIsAll() const { return filterIsAll_; }
    bool macReplaced() const { return reading_.macReplaced; }

    // The filter's rule for a row: included, and the filter names the model or is "ALL".
    bool Listed() const {
        return reading_.record.include != 0 && (filterIsAll_ || EqualsNoCase(filter_, reading_.record.model));
    }

private:
    void Debug(const std::string& line) { log_.Append(common::LogPane::Debug, line, false); }

    devlink::ApiExchange Request(const char* command) const {
        devlink::ApiExchange e;
        e.ip = slot_.ip;
        e.port = ports_.api;
        e.connectTimeout = timeout_;
        e.request = devlink::ApiRequest(command);
        e.style = devlink::ReadStyle::Drain16K;
        e.receiveTimeoutMs = kExchangeTimeoutMs;
        e.sendTimeoutMs = kExchangeTimeoutMs;
        e.readDeadlineMs = deadlineMs_;
        return e;
    }

    // The 1 MiB reply buffer of a drain read may not be available; the attempt then ends.
    bool Exchange(const char* command, devlink::ApiReply& reply) {
        try {
            reply = devlink::ExchangeApi(Request(command), report_);
            return true;
        } catch (const std::bad_alloc&) {
            Debug(Format("分配内存失败 %s\r\n", slot_.ip.c_str()));
            return false;
        }
    }

    void Attempt(bool& devsSeen, bool& acceptedUnknown) {
        const char* ip = slot_.ip.c_str();
        devlink::ApiReply devs;
        if (!Exchange("devs", devs)) return;

        bool nameRequest = true;
        switch (devs.error) {
            case devlink::ApiError::ConnectFailed:
                Debug(Format("连接%s挖矿程序失败\r\n", ip));
                break;
            case devlink::ApiError::SendFailed:
                Debug(Format("向设备%s发送devs命令出错 WSAGetLastError %d\r\n", ip, devs.systemError));
                break;
            case devlink::ApiError::NothingReceived:
                Debug(Format("接收设备%s devs命令结果出错 WSAGetLastError %d\r\n", ip, devs.systemError));
                if (filter_.find(reading_.record.model) != std::string::npos || filterIsAll_) reading_.record.include = 1;
                break;
            case devlink::ApiError::NotJson:
                common::Trace(std::string(51, '!') + "\n" + slot_.ip + "\n" + devs.text + "\n");
                Debug("parse devs 返回出错\r\n");
                break;
            case devlink::ApiError::NoStatus:
                Debug(Format("设备%s返回数据解析出错！\r\n", ip));
                break;
            case devlink::ApiError::None:
                nameRequest = false;
                break;
        }
        if (nameRequest) {
            // Nothing listening on the command service either: the address holds no device
            // this query can name, and the attempt ends here.
            if (!NameRequest()) return;
            if (filterIsAll_) {
                reading_.record.include = 1;
                reading_.record.model = kUnknownModelText.in(lang_);
                acceptedUnknown = true;
            } else {
                Debug(Format("设备%s型号未知，不添加至设备列表\r\n", ip));
            }
            return;
        }

        if (const Json::Value* elements = devlink::PayloadArray(devs.json, "DEVS")) {
            ReadDevsReply(devs.json, *elements, filter_, filterIsAll_, lang_, reading_);
            devsSeen = true;
        } else {
            Debug("No devs#######################\r\n");
        }

        // From here on the attempt never falls back to the name request.
        devlink::ApiReply summary;
        if (!Exchange("summary", summary)) return;
        switch (summary.error) {
            case devlink::ApiError::ConnectFailed:
                Debug(Format("获取%s统计连接超时\r\n", ip));
                return;
            case devlink::ApiError::SendFailed:
                Debug(Format("向设备%s发送summary命令出错\r\n", ip));
                return;
            case devlink::ApiError::NothingReceived:
                Debug(Format("接收设备%s接收summary命令结果出错%d\r\n", ip, summary.systemError));
                return;
            case devlink::ApiError::NotJson:
                Debug(summary.text);
                return;
            case devlink::ApiError::NoStatus:
                Debug("STATUS错误\r\n");
                return;
            case devlink::ApiError::None:
                break;
        }
        if (const Json::Value* elements = devlink::PayloadArray(summary.json, "SUMMARY")) {
            ReadSummaryElement((*elements)[0], reading_);
        }
    }

    // False when the command service could not be reached.
    bool NameRequest() {
        const devlink::NameRequestResult result = devlink::RequestDevName(
            slot_.ip, timeout_, ports_.svc, report_, [this](const std::string& line) { Debug(line); });
        if (result.outcome == devlink::NameRequestOutcome::NotConnected) {
            Debug(Format("连接设备%s超时!\r\n", slot_.ip.c_str()));
            return false;
        }
        if (result.outcome == devlink::NameRequestOutcome::NoName) return true;
        const devlink::DevNameInfo& info = result.info;
        reading_.record.devName = info.name;
        if (info.mac.empty()) return true;
        reading_.record.mac = info.mac;
        reading_.macReplaced = true;
        if (!info.version.empty()) reading_.record.version = info.version;
        if (!info.elapsed.empty()) reading_.record.runningTime = common::TimeSpanText(std::strtoll(info.elapsed.c_str(), nullptr, 10));
        return true;
    }

    const ProbeSlot& slot_;
    common::LogSink& log_;
    devlink::LinkReport report_;
    const common::NetPorts ports_;
    const devlink::ConnectTimeout timeout_;
    const common::Lang lang_;
    const std::string filter_;
    const bool filterIsAll_;
    const int deadlineMs_;

    StatusReading reading_;
};

}  // namespace

std::optional<std::string> PositionFromSwitchPorts(const std::vector<SwitchPortEntry>& entries, std::string_view mac) {
    std::optional<std::string> position;
    for (const SwitchPortEntry& e : entries) {
        if (!e.mac.empty() && EqualsNoCase(e.mac, mac)) position = e.position;
    }
    return position;
}

StatusCollection::StatusCollection(DeviceTable& table, const ConfigStore& config, common::LogSink& log)
    : table_(table), config_(config), log_(log) {}

void StatusCollection::SetModelFilter(std::string text) {
    std::lock_guard lock(settingsMutex_);
    modelFilter_ = std::move(text);
}

std::string StatusCollection::ModelFilter() const {
    std::lock_guard lock(settingsMutex_);
    return modelFilter_;
}

void StatusCollection::SetPositionLookup(PositionLookup lookup) {
    std::lock_guard lock(settingsMutex_);
    positionLookup_ = std::move(lookup);
}

void StatusCollection::ResetCounters() {
    std::lock_guard lock(rowMutex_);
    rowCounter_ = 0;
}

void StatusCollection::QueryDevice(const ProbeSlot& slot, const ArpStep& arp) {
    Query query(slot, config_, log_, ModelFilter(), replyDeadlineMs_.load());
    query.Run();
    if (!query.Listed()) return;
    if (!query.macReplaced() && query.record().mac.empty() && arp) query.record().mac = arp();
    InsertRow(query.record(), query.status(), query.filterIsAll());
}

void StatusCollection::InsertRow(const DeviceStatus& record, StatusWord status, bool filterIsAll) {
    DeviceRow row;
    row[kColIp] = record.ip;
    row[kColMac] = common::UpperAscii(record.mac);
    row[kColBladeNum] = record.chains;
    row[kColChipNum] = Trimmed(record.chips);
    row[kColDevType] = ModelWithPowerSuffix(record.model, record.powerType);
    row[kColAlgorithm] = record.algorithm;
    row[kColState] = record.state;
    row[kColHashrate] = record.hashrate;
    row[kColTemp] = record.temperatures;
    row[kColPll] = record.pll;
    row[kColErrorRate] = record.errorRates;
    row[kColRejectRate] = record.rejectRates;
    row[kColVersion] = record.version;
    row[kColQrInfo] = record.serials;
    row[kColPower] = record.powerType;
    row[kColRunningTime] = record.runningTime;

    // Names are stored on the device as type "x" number; the list shows "_" in its place.
    std::string name = record.devName;
    if (filterIsAll) {
        const std::size_t x = name.rfind('x');
        if (x != std::string::npos && x > 3) name[x] = '_';
    }
    row[kColMachineName] = name;
    if (record.devName.empty()) {
        PositionLookup lookup;
        {
            std::lock_guard lock(settingsMutex_);
            lookup = positionLookup_;
        }
        if (lookup) {
            if (auto position = lookup(record.mac)) row[kColMachineName] = std::move(*position);
        }
    }
    row[kColVoltage] = record.voltage;
    row[kColBadChip] = record.badChips;
    row[kColErrorCode] = Format("%x", status);

    std::lock_guard lock(rowMutex_);
    const int r = rowCounter_++;
    row[kColNo] = std::to_string(r + 1);
    table_.InsertRow(r, std::move(row));
}

ListCounters StatusCollection::ClassifyRows(bool withErrorAnalysis, const common::Clock& clock,
                                           const std::atomic<bool>* stop) {
    const std::string stamp = common::StampText(clock.LocalNow());
    const common::Lang lang = config_.Language();
    UnknownModelAnalysis analysis;
    if (withErrorAnalysis) analysis = MakeErrorAnalysis(config_.Ports().svc, lang, devlink::LinkReport{&log_, nullptr});
    return farm::ClassifyRows(table_, config_, stamp, withErrorAnalysis, lang, analysis, stop);
}

void StatusCollection::ReadPowerConsumption(int parallelism, const std::atomic<bool>* stop) {
    PowerConsumptionOptions options;
    options.apiPort = config_.Ports().api;
    options.connectTimeout = devlink::ConnectTimeoutFromMs(config_.Get(IntSetting::Timeout));
    options.parallelism = parallelism;
    options.stop = stop;
    farm::ReadPowerConsumption(table_, options, devlink::LinkReport{&log_, nullptr});
}

}  // namespace farm
