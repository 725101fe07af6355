#pragma once
// Which reports the station takes as answers. A test or EEPROM request names one board (or
// every board); its report counts only when it has the request's code, names that board in
// its target text and comes from the address the list holds for that board. Anything else
// (a stray board, a second report, a report nobody asked for) changes no result.
//
//   gate.Expect(devlink::CMD_WriteE2, mac);    // before the datagram leaves
//   ...                                        // dispatcher: gate.Accept(report)
//   gate.Cancel(devlink::CMD_WriteE2);         // the wait ran out
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "common/language.h"
#include "link/dev_package.h"

namespace station {

// The list's view of the boards: the address listed for a MAC, and whether an address is
// listed (with the MAC of its row). Both are called under the gate's lock and must not call
// back into it.
struct BoardDirectory {
    std::function<std::optional<std::string>(const std::string& mac)> addressOf;
    std::function<std::optional<std::string>(const std::string& address)> macAt;
};

class ReportGate {
public:
    explicit ReportGate(BoardDirectory boards) : boards_(std::move(boards)) {}

    // Codes whose reports pass only through the gate.
    static bool Gated(uint16_t code);

    // A request of `code` to `target` (a MAC, or every board) is about to leave. A request to
    // one board is answered once; a request to every board by each listed board.
    void Expect(uint16_t code, const std::string& target);
    // The request is no longer awaited (a time-out, a failed send).
    void Cancel(uint16_t code);
    bool Expecting(uint16_t code) const;

    // True when the report answers the request awaited for its code (which, for one board,
    // is then answered). Reports of codes that are not gated always pass.
    bool Accept(const devlink::DevReport& report);

private:
    struct Awaited {
        std::string target;
        bool everyBoard = false;
    };
    bool Answers(const Awaited& awaited, const devlink::DevReport& report) const;

    BoardDirectory boards_;
    mutable std::mutex mutex_;
    std::map<uint16_t, Awaited> awaited_;  // guarded by mutex_
};

// "收到非预期的报告..." : what the station logs for a report it does not take.
std::string UnexpectedReportLine(const devlink::DevReport& report, common::Lang lang);

}  // namespace station
