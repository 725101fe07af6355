#pragma once
// The EEPROM operations: write the serial code, read it back, erase it. Each runs on the
// operation queue, sends its request through the report gate and waits for the addressed
// board's report. A successful write report starts the read-back of the board just written,
// which is compared with the last written text; a report nobody awaits says no success and
// starts nothing (the gate keeps it away).
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

#include "link/dev_package.h"
#include "station/core/e2_serial.h"
#include "station/core/station_env.h"

namespace station {

class E2Operations {
public:
    explicit E2Operations(const StationEnv& env) : env_(env) {}

    // The window's checks of an EEPROM button, with the busy flag and the settings.
    std::optional<E2Refusal> Check(E2Action action, const std::string& qr, const std::string& barcode, std::size_t rows,
                                   std::size_t selected) const;
    // Queues the operation; false when it cannot start (shut down, no thread).
    bool Start(E2Action action, const BoardTarget& target, const std::string& qr = {}, const std::string& barcode = {});
    std::string lastWritten() const;
    // What a read compares with, when it was written by an earlier run (the command line).
    void SetLastWritten(const std::string& text);

    // The dispatcher's reports, once the gate has taken them.
    void OnWriteReport(const devlink::DevReport& report, const std::string& timeText);
    void OnReadReport(const devlink::DevReport& report, const std::string& timeText);

private:
    struct Operation {
        E2Action action = E2Action::Read;
        BoardTarget target;
        std::string qr;
        std::string barcode;
    };
    void Run(const Operation& op);

    const StationEnv& env_;
    mutable std::mutex mutex_;
    std::string lastWritten_;  // guarded by mutex_
    Operation lastWrite_;      // guarded by mutex_: what the last write sent, for its report
};

}  // namespace station
