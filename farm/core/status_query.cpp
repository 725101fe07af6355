/*
 * Turns one probed address into at most one row of the device list, and runs the passes over the
 * finished table. QueryDevice builds a QuerySteps with the current filter and language, and the
 * private Query class performs the exchanges those steps ask for until they report Done.
 * ListDevice then fills a missing MAC from the ARP step, and InsertRow writes the row. Two locks
 * split the shared state: settingsMutex_ covers the filter text and the position lookup, and
 * rowMutex_ ties a row number to its insertion. ClassifyRows and ReadPowerConsumption pass the
 * table to the free functions of those names with settings taken from ConfigStore.
 */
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
#include "farm/core/query_steps.h"
#include "farm/core/status_reading.h"
#include "link/command_service.h"
#include "link/dev_name_request.h"
#include "link/miner_api.h"

namespace farm {

// `timeout` is only the connect time-out. Send and receive are fixed at kStatusExchangeTimeout,
// and `readDeadline` bounds reading the whole reply.
devlink::ApiExchange StatusExchange(const std::string& ip, uint16_t port, std::chrono::milliseconds timeout,
                                    const char* command, std::chrono::milliseconds readDeadline) {
    devlink::ApiExchange e;
    e.ip = ip;
    e.port = port;
    e.connectTimeout = timeout;
    e.request = devlink::ApiRequest(command);
    e.style = devlink::ReadStyle::Drain16K;
    e.receiveTimeout = kStatusExchangeTimeout;
    e.sendTimeout = kStatusExchangeTimeout;
    e.readDeadline = readDeadline;
    e.form = devlink::ReplyForm::Checked;
    return e;
}

namespace {

using common::EqualsNoCase;

// --- one query, one blocking exchange after another ----------------------------------------------

class Query {
public:
    // The query keeps references to the slot, log and steps, so it must not outlive them;
    // QueryDevice uses it as a temporary. Ports and connect time-out are copied once, so one query
    // uses a single set throughout.
    Query(const ProbeSlot& slot, const ConfigStore& config, common::LogSink& log, QuerySteps& steps,
          std::chrono::milliseconds deadline)
        : slot_(slot),
          log_(log),
          report_{&log, nullptr},
          ports_(config.Ports()),
          timeout_(config.ConnectTimeout()),
          steps_(steps),
          deadline_(deadline) {}

    // The steps choose the order of the exchanges. The loop ends only when Next returns Done, so
    // QuerySteps must eventually return it, including after an out-of-memory report.
    void Run() {
        for (;;) {
            switch (steps_.Next()) {
                case QueryStep::Devs:
                    Exchange("devs", &QuerySteps::OnDevs);
                    break;
                case QueryStep::Summary:
                    Exchange("summary", &QuerySteps::OnSummary);
                    break;
                case QueryStep::NameRequest:
                    // The name request goes to the svc port, not the api port, and its trace lines
                    // go to the debug pane.
                    steps_.OnName(devlink::RequestDevName(slot_.ip, timeout_, ports_.svc, report_,
                                                          [this](const std::string& line) { Debug(line); }));
                    break;
                case QueryStep::Done:
                    return;
            }
        }
    }

private:
    void Debug(const std::string& line) { log_.Append(common::LogPane::Debug, line, false); }

    // The 1 MiB reply buffer of a drain read may not be available; the attempt then ends.
    void Exchange(const char* command, void (QuerySteps::*take)(const devlink::ApiReply&)) {
        devlink::ApiReply reply;
        try {
            reply = devlink::ExchangeApi(StatusExchange(slot_.ip, ports_.api, timeout_, command, deadline_), report_);
        } catch (const std::bad_alloc&) {
            steps_.OnOutOfMemory();
            return;
        }
        (steps_.*take)(reply);
    }

    const ProbeSlot& slot_;
    common::LogSink& log_;
    devlink::LinkReport report_;
    const common::NetPorts ports_;
    const std::chrono::milliseconds timeout_;
    QuerySteps& steps_;
    const std::chrono::milliseconds deadline_;
};

}  // namespace

// The loop does not stop at a match, so the last matching entry wins. For example, entries with
// "aa11…" and then "AA11…" give the second one's position. Entries with an empty MAC are skipped.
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

// The filter is read once here under the settings lock; changing it later does not affect a query
// that has already started.
QuerySteps StatusCollection::StartQuery(const std::string& ip, const std::string& mac) {
    return QuerySteps(ip, mac, ModelFilter(), config_.Language(),
                      [this](const std::string& line) { log_.Append(common::LogPane::Debug, line, false); });
}

void StatusCollection::QueryDevice(const ProbeSlot& slot, const ArpStep& arp) {
    QuerySteps steps = StartQuery(slot.ip, slot.mac);
    // The reply deadline is loaded once per query, so SetReplyDeadline affects only queries that
    // start afterwards.
    Query(slot, config_, log_, steps, replyDeadline_.load()).Run();
    ListDevice(steps, arp);
}

void StatusCollection::ListDevice(QuerySteps& steps, const ArpStep& arp, const std::string* powerCell) {
    // No row is written unless the steps say the device is listed.
    if (!steps.Listed()) return;
    // ARP is asked only when no reply replaced the MAC and the record still has none; an empty
    // ArpStep (the default) is never called.
    if (!steps.macReplaced() && steps.record().mac.empty() && arp) steps.record().mac = arp();
    InsertRow(steps.record(), steps.status(), steps.filterIsAll(), powerCell);
}

void StatusCollection::InsertRow(const DeviceStatus& record, StatusWord status, bool filterIsAll,
                                 const std::string* powerCell) {
    DeviceRow row;
    row[kColIp] = record.ip;
    row[kColMac] = common::UpperAscii(record.mac);
    row[kColBladeNum] = record.chains;
    row[kColChipNum] = common::Trim(record.chips, " ");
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
    // Example: "T21Px0045" has its last 'x' at index 4 and becomes "T21P_0045". In "S19x12" the
    // 'x' is at index 3, so the name is unchanged. The swap happens only under the ALL filter.
    if (filterIsAll) {
        const std::size_t x = name.rfind('x');
        if (x != std::string::npos && x > 3) name[x] = '_';
    }
    row[kColMachineName] = name;
    // A device without a name shows its switch position instead. The lookup is copied under the
    // settings lock and called outside it, so a slow lookup never holds up SetPositionLookup or
    // the filter setters.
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
    row.hashrates = record.hashrates;
    // The status word in lower-case hex without a prefix; for example, 18 is shown as "12".
    row[kColErrorCode] = Format("%x", status);
    if (powerCell) row[kColPowerConsumption] = *powerCell;

    // The number is taken and the row inserted under one lock, so row r lands at index r with
    // "r+1" in the number column, and concurrent probes never interleave.
    std::lock_guard lock(rowMutex_);
    const int r = rowCounter_++;
    row[kColNo] = std::to_string(r + 1);
    table_.InsertRow(r, std::move(row));
}

ListCounters StatusCollection::ClassifyRows(bool withErrorAnalysis, const common::Clock& clock,
                                            const std::atomic<bool>* stop) {
    // One time stamp for the whole pass.
    const std::string stamp = common::StampText(clock.LocalNow());
    const common::Lang lang = config_.Language();
    UnknownModelAnalysis analysis;
    // The analysis is built only when asked for; it uses the svc port and logs to the same sink.
    if (withErrorAnalysis) analysis = MakeErrorAnalysis(config_.Ports().svc, lang, devlink::LinkReport{&log_, nullptr});
    return farm::ClassifyRows(table_, config_, stamp, withErrorAnalysis, lang, analysis, stop);
}

void StatusCollection::ReadPowerConsumption(int parallelism, const std::atomic<bool>* stop) {
    PowerConsumptionOptions options;
    options.apiPort = config_.Ports().api;
    options.connectTimeout = config_.ConnectTimeout();
    options.parallelism = parallelism;
    options.stop = stop;
    farm::ReadPowerConsumption(table_, options, devlink::LinkReport{&log_, nullptr});
}

}  // namespace farm
