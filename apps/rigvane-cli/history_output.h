#pragma once
// rigvane-cli history's output: the scans and the events of the farm history as a table for a
// terminal (outside text escaped), CSV, or one JSON document.
#include <string>
#include <vector>

#include "farm/history/history_records.h"

namespace rigvane_cli {

// Tab-separated lines under a heading; device text goes through common::TerminalText.
std::string ScansTable(const std::vector<farm_history::ScanRecord>& scans);
std::string EventsTable(const std::vector<farm_history::MinerEvent>& events);

// RFC 4180 with a heading record; device text guarded as list files guard it.
std::string ScansCsv(const std::vector<farm_history::ScanRecord>& scans);
std::string EventsCsv(const std::vector<farm_history::MinerEvent>& events);

// {"scans":[...],"events":[...]}; a member is left out when it was not asked for.
std::string HistoryJson(const std::vector<farm_history::ScanRecord>* scans,
                        const std::vector<farm_history::MinerEvent>* events);

}  // namespace rigvane_cli
