/*
 * Renders the farm history's scan records and miner events in three forms: tab-separated tables
 * for a terminal, CSV with CRLF record ends, and one compact JSON document. Each form treats
 * device-supplied text its own way. Tables pass it through Tty, CSV through common::CsvTextField,
 * and JSON through common::ValidUtf8. Timestamps become text through farm_history::StampOf, and Gh
 * prints hashrates with one decimal. The functions share only these helpers. HistoryJson takes
 * pointers so a caller can leave either list out.
 */
#include "apps/rigvane-cli/history_output.h"

#include <json/json.h>

#include "common/csv.h"
#include "common/safe_text.h"
#include "common/strings.h"
#include "farm/history/history_time.h"

namespace rigvane_cli {
namespace {

using farm_history::MinerEvent;
using farm_history::ScanRecord;

// One decimal place: a hashrate of 1234.56 is printed as "1234.6".
std::string Gh(double value) { return common::Format("%.1f", value); }

std::string Tty(const std::string& text) { return common::TerminalText(text); }

}  // namespace

std::string ScansTable(const std::vector<ScanRecord>& scans) {
    std::string out = "Started\tEnded\tFound\tNormal\tLow\tOffline\tHashrate(GH/s)\tRanges\n";
    for (const ScanRecord& s : scans) {
        out += farm_history::StampOf(s.started) + "\t" + farm_history::StampOf(s.ended) + "\t" +
               std::to_string(s.found) + "\t" + std::to_string(s.normal) + "\t" + std::to_string(s.low) + "\t" +
               std::to_string(s.offline) + "\t" + Gh(s.hashrate) + "\t" + Tty(s.ranges) + "\n";
    }
    return out;
}

std::string EventsTable(const std::vector<MinerEvent>& events) {
    std::string out = "Time\tMiner\tIP\tEvent\tBefore\tAfter\tHashrate(GH/s)\n";
    for (const MinerEvent& e : events) {
        // Key, ip, before and after are escaped. The stamp and the event kind name are written as
        // they come.
        out += farm_history::StampOf(e.at) + "\t" + Tty(e.key) + "\t" + Tty(e.ip) + "\t" +
               farm_history::EventKindName(e.kind) + "\t" + Tty(e.before) + "\t" + Tty(e.after) + "\t" +
               Gh(e.hashrate) + "\n";
    }
    return out;
}

std::string ScansCsv(const std::vector<ScanRecord>& scans) {
    // Only the free-text ranges field goes through CsvTextField. Every other field is written
    // exactly as it is produced.
    std::string out = "started,ended,found,normal,low,offline,hashrate_ghs,ranges\r\n";
    for (const ScanRecord& s : scans) {
        out += farm_history::StampOf(s.started) + "," + farm_history::StampOf(s.ended) + "," + std::to_string(s.found) +
               "," + std::to_string(s.normal) + "," + std::to_string(s.low) + "," + std::to_string(s.offline) + "," +
               Gh(s.hashrate) + "," + common::CsvTextField(s.ranges) + "\r\n";
    }
    return out;
}

std::string EventsCsv(const std::vector<MinerEvent>& events) {
    std::string out = "time,miner,ip,event,before,after,hashrate_ghs\r\n";
    for (const MinerEvent& e : events) {
        out += farm_history::StampOf(e.at) + "," + common::CsvTextField(e.key) + "," + common::CsvTextField(e.ip) +
               "," + farm_history::EventKindName(e.kind) + "," + common::CsvTextField(e.before) + "," +
               common::CsvTextField(e.after) + "," + Gh(e.hashrate) + "\r\n";
    }
    return out;
}

// A null pointer leaves its member out entirely, so a null events gives {"scans":[...]} alone. An
// empty vector still gives an empty array.
std::string HistoryJson(const std::vector<ScanRecord>* scans, const std::vector<MinerEvent>* events) {
    Json::Value doc(Json::objectValue);
    if (scans) {
        Json::Value& list = doc["scans"] = Json::Value(Json::arrayValue);
        for (const ScanRecord& s : *scans) {
            Json::Value v(Json::objectValue);
            // Times stay raw Int64 numbers. Only events also carry a formatted "time" beside "at".
            v["started"] = Json::Int64(s.started);
            v["ended"] = Json::Int64(s.ended);
            v["ranges"] = common::ValidUtf8(s.ranges);
            v["found"] = s.found;
            v["normal"] = s.normal;
            v["low"] = s.low;
            v["offline"] = s.offline;
            v["hashrate"] = s.hashrate;
            list.append(v);
        }
    }
    if (events) {
        Json::Value& list = doc["events"] = Json::Value(Json::arrayValue);
        for (const MinerEvent& e : *events) {
            Json::Value v(Json::objectValue);
            v["at"] = Json::Int64(e.at);
            v["time"] = farm_history::StampOf(e.at);
            v["miner"] = common::ValidUtf8(e.key);
            v["ip"] = common::ValidUtf8(e.ip);
            v["event"] = farm_history::EventKindName(e.kind);
            v["before"] = common::ValidUtf8(e.before);
            v["after"] = common::ValidUtf8(e.after);
            v["hashrate"] = e.hashrate;
            list.append(v);
        }
    }
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, doc) + "\n";
}

}  // namespace rigvane_cli
