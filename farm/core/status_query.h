#pragma once
// Status collection: one probed address becomes one row of the device list, and the passes
// over all rows that follow a scan (classification with the error analysis of unknown models,
// power consumption).
//
// `QueryDevice` runs on the probe threads, many at once. What it shares is the device table
// and the row counter; the row lock covers taking a row number together with inserting the
// row at that index, so rows appear in row-number order and each arrives complete.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/log_sink.h"
#include "farm/core/classify.h"
#include "farm/core/config_store.h"
#include "farm/core/device_row.h"
#include "farm/core/device_table.h"
#include "link/miner_api.h"

namespace farm {

class QuerySteps;

// One probed address, handed to the status query.
struct ProbeSlot {
    bool found = false;  // ARP returned a MAC
    std::string ip;
    std::string mac;  // 12 lower-case hex digits; empty when ARP gave nothing
};

// What one query reads before it writes a row.
struct DeviceStatus {
    std::string ip;
    std::string mac;
    std::string chains;  // column 7
    std::string chips;   // column 8
    std::string model = kUnqueriedModelText;
    std::string algorithm;
    std::string state;
    std::string hashrate;
    std::string temperatures;
    std::string pll;
    std::string errorRates;
    std::string rejectRates;
    std::string version;
    std::string serials;
    std::string powerType;
    std::string runningTime;
    std::string devName;
    std::string voltage;
    std::string badChips;
    int include = 0;
    HashrateFigures hashrates;
};

// An entry of the switch-port table as the status query sees it: the position text of a
// port and the MAC address learned on it (empty until the switch walk filled it).
struct SwitchPortEntry {
    std::string position;
    std::string mac;
};

// Column 6 of a device without a name: the position of the last entry whose learned MAC is
// not empty and equals `mac` without regard to case; nothing when none does.
std::optional<std::string> PositionFromSwitchPorts(const std::vector<SwitchPortEntry>& entries, std::string_view mac);

// The hook through which the switch-port table is consulted; empty = no table.
using PositionLookup = std::function<std::optional<std::string>(const std::string& mac)>;

// The probe's late ARP step: called once the query's connections have made the kernel
// resolve the address, when no reply supplied a MAC. Returns the MAC text or empty.
using ArpStep = std::function<std::string()>;

// A reply read as a whole may take no longer than this, whatever the read style allows:
// a miner that trickles its reply must not hold a probe for minutes.
inline constexpr std::chrono::milliseconds kReplyDeadline{10000};

// Send and receive time-out of the `devs` and `summary` exchanges.
inline constexpr std::chrono::milliseconds kStatusExchangeTimeout{2000};

// The `devs` or `summary` exchange of the status query: drain-16K, 2000 ms send and receive
// time-outs, the whole reply read within `readDeadline`.
devlink::ApiExchange StatusExchange(const std::string& ip, uint16_t port, std::chrono::milliseconds timeout,
                                    const char* command, std::chrono::milliseconds readDeadline);

class StatusCollection {
public:
    StatusCollection(DeviceTable& table, const ConfigStore& config, common::LogSink& log);
    StatusCollection(const StatusCollection&) = delete;
    StatusCollection& operator=(const StatusCollection&) = delete;

    // The model filter's text; each query reads it once when it starts. "ALL" at start.
    void SetModelFilter(std::string text);
    std::string ModelFilter() const;

    void SetPositionLookup(PositionLookup lookup);

    // The bound on reading one whole reply (kReplyDeadline unless changed).
    void SetReplyDeadline(std::chrono::milliseconds deadline) { replyDeadline_.store(deadline); }

    // A scan starts: the row counter starts over (the scan has cleared the list).
    void ResetCounters();

    // `QueryDevice`: reads the address and inserts at most one row.
    void QueryDevice(const ProbeSlot& slot, const ArpStep& arp = {});

    // The same query for a caller that performs the exchanges itself (the fast sweep): the
    // steps with the current filter and language, tracing to the debug pane ...
    QuerySteps StartQuery(const std::string& ip, const std::string& mac);
    // ... and, once they are done, the row they make, if the filter lists it. `powerCell`,
    // when given, is column 24 as the power pass would have written it.
    void ListDevice(QuerySteps& steps, const ArpStep& arp = {}, const std::string* powerCell = nullptr);
    std::chrono::milliseconds replyDeadline() const { return replyDeadline_.load(); }

    // `ClassifyRows` over the table, with the error analysis of unknown models when asked,
    // stamped with the clock's local time.
    // With `stop` set, the analysis asks no more devices.
    ListCounters ClassifyRows(bool withErrorAnalysis, const common::Clock& clock = common::DefaultClock(),
                              const std::atomic<bool>* stop = nullptr);

    // `ReadPowerConsumption` with the configured port and connect time-out.
    void ReadPowerConsumption(int parallelism = 256, const std::atomic<bool>* stop = nullptr);

    DeviceTable& table() { return table_; }

private:
    void InsertRow(const DeviceStatus& record, StatusWord status, bool filterIsAll, const std::string* powerCell);

    DeviceTable& table_;
    const ConfigStore& config_;
    common::LogSink& log_;

    mutable std::mutex settingsMutex_;  // guards the filter text and the lookup
    std::string modelFilter_ = kModelFilterAll;
    PositionLookup positionLookup_;

    std::atomic<std::chrono::milliseconds> replyDeadline_{kReplyDeadline};

    std::mutex rowMutex_;  // the row lock: row counter and insertion
    int rowCounter_ = 0;
};

}  // namespace farm
