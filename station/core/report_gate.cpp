/*
 * Decides which device reports count as answers. Gated codes pass Accept only when Expect has
 * recorded a request of that code and the report's target and sender match it; every other code
 * passes unchecked. Expect, Cancel, Expecting and Accept share the awaited map under one mutex,
 * and Answers runs under that lock while it calls the board directory's lookups. A one-board wait
 * is used up by its first matching report, while an every-board wait stays until Cancel.
 * UnexpectedReportLine words the log line for a refused report.
 */
#include "station/core/report_gate.h"

#include <strings.h>

#include "common/strings.h"

namespace station {

namespace {

// Compares whole texts, ignoring case: the lengths must match first, so strncasecmp over a.size()
// bytes covers every character; "AA:BB" matches "aa:bb", but "AA" does not match "AAB".
bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && ::strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

}  // namespace

// Only these eight codes are checked; any other code, unknown ones included, returns false and so
// passes Accept untouched.
bool ReportGate::Gated(uint16_t code) {
    switch (code) {
        case devlink::CMD_LedTest:
        case devlink::CMD_UARTTest:
        case devlink::CMD_SetPools:
        case devlink::CMD_ReadE2:
        case devlink::CMD_WriteE2:
        case devlink::CMD_MiniTest:
        case devlink::CMD_RkTest:
        case devlink::CMD_BoardTest:
            return true;
        default:
            return false;
    }
}

void ReportGate::Expect(uint16_t code, const std::string& target) {
    std::lock_guard lock(mutex_);
    // A second Expect for the same code replaces the earlier wait, so one request per code is
    // awaited at a time; comparing with kAllBoards fixes here whether the wait survives its
    // answers.
    awaited_[code] = Awaited{target, target == devlink::kAllBoards};
}

void ReportGate::Cancel(uint16_t code) {
    std::lock_guard lock(mutex_);
    awaited_.erase(code);
}

bool ReportGate::Expecting(uint16_t code) const {
    std::lock_guard lock(mutex_);
    return awaited_.count(code) > 0;
}

bool ReportGate::Answers(const Awaited& awaited, const devlink::DevReport& report) const {
    // A report without a sender address cannot be matched against the list, so it is refused
    // before any lookup.
    if (report.sender.empty()) return false;
    if (awaited.everyBoard) {
        // The listener has put the sender's address in place of the every-board target; a
        // listed board may also answer with its own MAC.
        if (report.target == report.sender) return true;
        // Otherwise the sender must be a listed address and the target must be that row's MAC in
        // any case; a missing macAt hook refuses.
        const std::optional<std::string> mac = boards_.macAt ? boards_.macAt(report.sender) : std::nullopt;
        return mac && SameText(report.target, *mac);
    }
    // For one board the target must equal the awaited MAC in any case, and the report must come
    // from exactly the address the list holds for that MAC; an unlisted MAC or a missing hook
    // refuses.
    if (!SameText(report.target, awaited.target)) return false;
    const std::optional<std::string> address = boards_.addressOf ? boards_.addressOf(awaited.target) : std::nullopt;
    return address && *address == report.sender;
}

bool ReportGate::Accept(const devlink::DevReport& report) {
    if (!Gated(report.code)) return true;
    std::lock_guard lock(mutex_);
    auto it = awaited_.find(report.code);
    // With no wait for this code, or a report that does not match it, the report is refused and
    // the wait stays in place.
    if (it == awaited_.end() || !Answers(it->second, report)) return false;
    // A one-board wait is used up here, so a second report from that board is refused; an
    // every-board wait stays so that each board may answer.
    if (!it->second.everyBoard) awaited_.erase(it);
    return true;
}

std::string UnexpectedReportLine(const devlink::DevReport& report, common::Lang lang) {
    // An empty sender is shown as "?".
    const std::string from = report.sender.empty() ? std::string("?") : report.sender;
    if (lang == common::Lang::En) {
        return common::Format("Unexpected report ignored: code %u, target %s, from %s\r\n", report.code,
                              report.target.c_str(), from.c_str());
    }
    return common::Format("忽略非预期的报告：命令%u 目标%s 来自%s\r\n", report.code, report.target.c_str(),
                          from.c_str());
}

}  // namespace station
