#pragma once
// What the station session's parts share, as the session composed it: the datagram link and
// the report gate, the device list and the settings, the pane, the operator's boxes, the state
// the window shows, the operation queue and the two flags every part looks at.
#include <atomic>
#include <chrono>
#include <string>

#include "common/language.h"
#include "common/log_sink.h"
#include "common/prompter.h"
#include "link/datagram_station.h"
#include "station/core/device_list.h"
#include "station/core/operation_queue.h"
#include "station/core/report_gate.h"
#include "station/core/station_settings.h"
#include "station/core/station_status.h"

namespace station {

// The board an operation works on: address (column 1) and MAC (column 4).
struct BoardTarget {
    std::string address;
    std::string mac;
};

struct StationEnv {
    devlink::DatagramStation& link;
    ReportGate& gate;  // which reports answer the tests and requests under way
    StationDeviceList& list;
    const StationSettings& settings;
    const common::LanguageFlag& lang;
    common::StationLogSink& log;  // the pane, with log.txt behind it
    common::Prompter& prompter;
    StationStatus& status;
    OperationQueue& operations;
    // Set while an upgrade or a pool configuration runs; EEPROM operations refuse to start.
    std::atomic<bool>& busy;
    // Set once the session shuts down: waits give up, nothing new starts.
    const std::atomic<bool>& stopping;
    // Readable once the session shuts down (none when negative): a connect or a receive under
    // way polls it beside its socket and ends at once.
    int stopFd;
    std::chrono::milliseconds reportTimeout;  // how long a request waits for its report
};

}  // namespace station
