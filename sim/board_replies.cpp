/*
 * Produces the simulated board's answers from its profile (what it is) and its BoardState (what
 * commands have changed). API text is parsed by ParseApiRequestText, answered by BuildApiReply (a
 * raw reply from the profile, or Answer wrapped by Envelope), and then bent by ShapeApiReply
 * according to the faults. Command-service packets go to AnswerSvcPacket, which dispatches on the
 * packet code, updates counters and state, and serializes an rsp_pkt. InitialState must seed the
 * BoardState first: pools, device name, voltage setting, warning limits and algorithm are read
 * from the state, not the profile, once it runs.
 */
#include "sim/board_replies.h"

#include <json/json.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "link/miner_api.h"
#include "sim/json_text.h"

namespace sim {

namespace {

using devlink::rsp_pkt;

// The cgminer family's STATUS element. Unknown commands carry no Description there.
std::string StatusElement(const char* status, long long when, int code, const std::string& msg,
                          const std::string* description) {
    // Members keep this order, and Description comes after Msg only when a pointer is given.
    JsonMembers m = {
        {"STATUS", JsonString(status)},
        {"When", JsonInt(when)},
        {"Code", JsonInt(code)},
        {"Msg", JsonString(msg)},
    };
    if (description) m.emplace_back("Description", JsonString(*description));
    return JsonObject(m);
}

struct Reply {
    std::string status;   // the STATUS element
    std::string payload;  // name of the payload array, empty = none
    std::string array;    // the payload array's JSON text
};

// Gives STATUS, then the payload array, then "id", as in {"STATUS":[...],"SUMMARY":[...],"id":1}.
// Passing false drops STATUS entirely, and a reply with an empty payload name carries only "id".
std::string Envelope(const Reply& r, bool withStatus) {
    JsonMembers m;
    if (withStatus) m.emplace_back("STATUS", JsonArray({r.status}));
    if (!r.payload.empty()) m.emplace_back(r.payload, r.array);
    m.emplace_back("id", JsonInt(1));
    return JsonObject(m);
}

// Whole decimal number, nothing else.
bool WholeNumber(const std::string& text, long& out) {
    // The empty check is needed because strtol on an empty text stops at its terminator and would
    // report 0 as a valid number. Leading spaces and a sign still pass, so callers reject
    // negatives themselves; trailing text or overflow (ERANGE) fails.
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return false;
    out = v;
    return true;
}

// Percentages guard against a zero denominator. With 250000 received and 20 hardware errors,
// Device Hardware% is 0.008; with 5000 accepted and 10 rejected, Device Rejected% is 10*100/5010,
// about 0.1996. Utility at 3700 s is 5000*60/3700, about 81.08. Every MHS rate reports the same
// mhsAv.
std::string DevsElement(const BoardProfile& p, std::size_t i, long long elapsed) {
    const ChainProfile& c = p.chains[i];
    const double hw = c.received > 0 ? c.hardwareErrors * 100.0 / static_cast<double>(c.received) : 0.0;
    const long long shares = c.accepted + c.rejected;
    const double rej = shares > 0 ? c.rejected * 100.0 / static_cast<double>(shares) : 0.0;
    JsonMembers m = {
        {"PGA", JsonInt(static_cast<long long>(i))},
        {"Name", JsonString(p.model)},
        {"ID", JsonInt(static_cast<long long>(i))},
        {"Enabled", JsonString("Y")},
        {"Status", JsonString("Alive")},
        {"Temperature", JsonReal(c.temperature, 2)},
        {"Device Elapsed", JsonInt(elapsed)},
        {"MHS av", JsonReal(c.mhsAv, 2)},
        {"MHS 5s", JsonReal(c.mhsAv, 2)},
        {"MHS 1s", JsonReal(c.mhsAv, 2)},
        {"MHS rolling", JsonReal(c.mhsAv, 2)},
        {"Accepted", JsonInt(c.accepted)},
        {"Rejected", JsonInt(c.rejected)},
        {"Hardware Errors", JsonInt(c.hardwareErrors)},
        {"Utility", JsonReal(elapsed > 0 ? c.accepted * 60.0 / static_cast<double>(elapsed) : 0.0, 2)},
        {"Stale", JsonInt(0)},
        {"Last Share Pool", JsonInt(0)},
        {"Last Share Time", JsonInt(0)},
        {"Total MH", JsonReal(c.mhsAv * static_cast<double>(elapsed), 4)},
        {"Diff1 Work", JsonInt(c.received)},
        {"Work Utility", JsonReal(0, 2)},
        {"Difficulty Accepted", JsonReal(static_cast<double>(c.accepted), 8)},
        {"Difficulty Rejected", JsonReal(static_cast<double>(c.rejected), 8)},
        {"Difficulty Stale", JsonReal(0, 8)},
        {"Last Valid Work", JsonInt(0)},
        {"Device Hardware%", JsonReal(hw, 4)},
        {"Device Rejected%", JsonReal(rej, 4)},
        {"Asics", JsonInt(c.asics)},
        {"PLL", JsonInt(c.pll)},
        {"Recieved", JsonInt(c.received)},
    };
    // Optional members follow the fixed ones, and the chain's raw members are applied last of all.
    if (c.serial) m.emplace_back("Chain SN", JsonString(*c.serial));
    m.emplace_back("Power Type", JsonString(p.powerType));
    m.emplace_back("badchips", JsonString(c.badChips));
    if (p.owner) m.emplace_back("DevOwer", JsonInt(*p.owner));
    for (const auto& [name, value] : c.raw) SetMember(m, name, value);
    return JsonObject(m);
}

// Totals are summed over all chains. When elapsed is zero or negative, the rates divide by 1
// second instead, while Elapsed still shows the real value. With three default chains, accepted is
// 15000 and Getworks is 15000/4 = 3750. Hash Method, devname and VOLTAGESET come from the state,
// so commands change them.
std::string SummaryElement(const BoardProfile& p, const BoardState& s, long long elapsed) {
    double mhs = 0;
    long long accepted = 0, rejected = 0, hw = 0, received = 0;
    for (const auto& c : p.chains) {
        mhs += c.mhsAv;
        accepted += c.accepted;
        rejected += c.rejected;
        hw += c.hardwareErrors;
        received += c.received;
    }
    const double secs = elapsed > 0 ? static_cast<double>(elapsed) : 1.0;
    JsonMembers m = {
        {"Elapsed", JsonInt(elapsed)},
        {"MHS av", JsonReal(mhs, 2)},
        {"MHS 5s", JsonReal(mhs, 2)},
        {"MHS 1s", JsonReal(mhs, 2)},
        {"MHS 1m", JsonReal(mhs, 2)},
        {"MHS 5m", JsonReal(mhs, 2)},
        {"MHS 15m", JsonReal(mhs, 2)},
        {"Found Blocks", JsonInt(0)},
        {"Getworks", JsonInt(accepted / 4)},
        {"Accepted", JsonInt(accepted)},
        {"Rejected", JsonInt(rejected)},
        {"Hardware Errors", JsonInt(hw)},
        {"Utility", JsonReal(accepted * 60.0 / secs, 2)},
        {"Discarded", JsonInt(0)},
        {"Stale", JsonInt(0)},
        {"Get Failures", JsonInt(0)},
        {"Local Work", JsonInt(received)},
        {"Remote Failures", JsonInt(0)},
        {"Network Blocks", JsonInt(0)},
        {"Total MH", JsonReal(mhs * secs, 4)},
        {"Work Utility", JsonReal(received * 60.0 / secs, 2)},
        {"Difficulty Accepted", JsonReal(static_cast<double>(accepted), 8)},
        {"Difficulty Rejected", JsonReal(static_cast<double>(rejected), 8)},
        {"Difficulty Stale", JsonReal(0, 8)},
        {"Best Share", JsonInt(0)},
        {"Device Hardware%", JsonReal(received > 0 ? hw * 100.0 / static_cast<double>(received) : 0.0, 4)},
        {"Device Rejected%",
         JsonReal(accepted + rejected > 0 ? rejected * 100.0 / static_cast<double>(accepted + rejected) : 0.0, 4)},
        {"Pool Rejected%", JsonReal(0, 4)},
        {"Pool Stale%", JsonReal(0, 4)},
        {"Last getwork", JsonInt(0)},
        {"Hash Method", JsonString(s.algorithm)},
    };
    // Each name comes from the slot index, so an unset Temp2 leaves a gap while Temp3 keeps its
    // name.
    for (std::size_t i = 0; i < p.temps.size(); ++i) {
        if (p.temps[i]) m.emplace_back("Temp" + std::to_string(i + 1), JsonReal(*p.temps[i], 2));
    }
    m.emplace_back("Power Type", JsonString(p.powerType));
    m.emplace_back("macaddress", JsonString(p.mgmt.mac));
    m.emplace_back("devname", JsonString(s.devName));
    if (p.voltage) m.emplace_back("VOLTAGE", JsonInt(*p.voltage));
    if (s.voltageSet) m.emplace_back("VOLTAGESET", JsonInt(*s.voltageSet));
    for (const auto& [name, value] : p.summaryRaw) SetMember(m, name, value);
    return JsonObject(m);
}

std::string PoolElement(const PoolEntry& pool, std::size_t i) {
    // rfind at position 0 is a prefix test. Only the first stratum pool reports Stratum Active,
    // and the index serves as both POOL and Priority.
    const bool stratum = pool.url.rfind("stratum", 0) == 0;
    return JsonObject({
        {"POOL", JsonInt(static_cast<long long>(i))},
        {"URL", JsonString(pool.url)},
        {"Status", JsonString("Alive")},
        {"Priority", JsonInt(static_cast<long long>(i))},
        {"Quota", JsonInt(1)},
        {"Long Poll", JsonString("N")},
        {"Getworks", JsonInt(0)},
        {"Accepted", JsonInt(0)},
        {"Rejected", JsonInt(0)},
        {"Works", JsonInt(0)},
        {"Discarded", JsonInt(0)},
        {"Stale", JsonInt(0)},
        {"Get Failures", JsonInt(0)},
        {"Remote Failures", JsonInt(0)},
        {"User", JsonString(pool.user)},
        {"Last Share Time", JsonInt(0)},
        {"Diff1 Shares", JsonInt(0)},
        {"Proxy Type", JsonString("")},
        {"Proxy", JsonString("")},
        {"Difficulty Accepted", JsonReal(0, 8)},
        {"Difficulty Rejected", JsonReal(0, 8)},
        {"Difficulty Stale", JsonReal(0, 8)},
        {"Last Share Difficulty", JsonReal(0, 8)},
        {"Work Difficulty", JsonReal(0, 8)},
        {"Has Stratum", JsonBool(stratum)},
        {"Stratum Active", JsonBool(stratum && i == 0)},
        {"Stratum URL", JsonString(stratum ? pool.url : "")},
        {"Stratum Difficulty", JsonReal(0, 8)},
        {"Has Vmask", JsonBool(false)},
        {"Has GBT", JsonBool(false)},
        {"Best Share", JsonInt(0)},
        {"Pool Rejected%", JsonReal(0, 4)},
        {"Pool Stale%", JsonReal(0, 4)},
        {"Bad Work", JsonInt(0)},
        {"Current Block Height", JsonInt(0)},
        {"Current Block Version", JsonInt(0)},
    });
}

// Unparsable requests are caught before any command is matched. Every known command's status
// carries the profile version as its Description, while unknown commands fall through to code 14.
// Setter commands check their parameter and change the state only when it is valid; restart and
// reboot only count.
Reply Answer(const BoardProfile& p, BoardState& s, const ApiRequestText& req, long long when, long long elapsed) {
    const std::string& d = p.version;
    auto ok = [&](int code, const std::string& msg) { return StatusElement("S", when, code, msg, &d); };
    auto bad = [&](int code, const std::string& msg) { return StatusElement("E", when, code, msg, &d); };
    const std::string& cmd = req.command;
    const std::string& param = req.parameter;
    long n = 0;

    if (!req.json) return {bad(23, "Invalid JSON"), {}, {}};
    if (cmd == "devs") {
        // A board without chains answers error 10 rather than an empty DEVS array.
        if (p.chains.empty()) return {bad(10, "No PGAs"), {}, {}};
        std::vector<std::string> elements;
        for (std::size_t i = 0; i < p.chains.size(); ++i) elements.push_back(DevsElement(p, i, elapsed));
        return {ok(9, std::to_string(p.chains.size()) + " PGA(s)"), "DEVS", JsonArray(elements)};
    }
    if (cmd == "summary") return {ok(11, "Summary"), "SUMMARY", JsonArray({SummaryElement(p, s, elapsed)})};
    if (cmd == "pools") {
        // Reads the state's pools, so a successful SVC_SETPOOLS changes what this command lists.
        if (s.pools.empty()) return {bad(8, "No pools"), {}, {}};
        std::vector<std::string> elements;
        for (std::size_t i = 0; i < s.pools.size(); ++i) elements.push_back(PoolElement(s.pools[i], i));
        return {ok(7, std::to_string(s.pools.size()) + " Pool(s)"), "POOLS", JsonArray(elements)};
    }
    if (cmd == "version") {
        return {ok(22, "CGMiner versions"), "VERSION",
                JsonArray({JsonObject({{"CGMiner", JsonString("4.11.1")}, {"API", JsonString("3.7")}})})};
    }
    if (cmd == "pgawarnstatus") {
        return {ok(120, "PGA warn status"), "WARN",
                JsonArray({JsonObject({{"SafeLow", JsonInt(s.warnLow)},
                                       {"SafeHigh", JsonInt(s.warnHigh)},
                                       {"powerconsumption", JsonInt(p.powerConsumption)}})})};
    }
    if (cmd == "pgasetvoltage") {
        // WholeNumber accepts signs, so zero and negative voltages are refused here.
        if (!WholeNumber(param, n) || n <= 0) return {bad(123, "Invalid parameter"), {}, {}};
        s.voltageSet = static_cast<int>(n);
        return {ok(121, "Voltage set to " + param), {}, {}};
    }
    if (cmd == "pgasetwarnsafe") {
        // Expects "low,high": "10,80" sets 10 and 80, "80,10" fails because low exceeds high,
        // equal limits pass, and text without a comma fails.
        const auto comma = param.find(',');
        long low = 0, high = 0;
        if (comma == std::string::npos || !WholeNumber(param.substr(0, comma), low) ||
            !WholeNumber(param.substr(comma + 1), high) || low > high) {
            return {bad(123, "Invalid parameter"), {}, {}};
        }
        s.warnLow = static_cast<int>(low);
        s.warnHigh = static_cast<int>(high);
        return {ok(124, "Safe temperature set to " + param), {}, {}};
    }
    if (cmd == "pgaGlobalPllset") {
        if (!WholeNumber(param, n) || n <= 0) return {bad(123, "Invalid parameter"), {}, {}};
        s.globalPll = static_cast<int>(n);
        return {ok(125, "Global PLL set to " + param), {}, {}};
    }
    if (cmd == "restart") {
        ++s.restarts;
        return {ok(126, "Restarting miner"), {}, {}};
    }
    if (cmd == "reboot") {
        ++s.reboots;
        return {ok(127, "Rebooting"), {}, {}};
    }
    if (cmd == "chgAlgorithm") {
        static const char* const kAlgorithms[] = {"Dcr", "Sia", "Hsr"};
        // The parameter indexes the three names, so "1" selects the second; the chosen name
        // replaces the summary's Hash Method.
        if (!WholeNumber(param, n) || n < 0 || n > 2) return {bad(123, "Invalid parameter"), {}, {}};
        s.algorithm = kAlgorithms[n];
        return {ok(128, std::string("Algorithm changed to ") + kAlgorithms[n]), {}, {}};
    }
    if (cmd == "pgasetstaticipparam") {
        // Any text is taken and kept as it stands, with no check.
        s.staticIpParam = param;
        return {ok(129, "Static IP parameters set"), {}, {}};
    }
    return {StatusElement("E", when, 14, "Invalid command", nullptr), {}, {}};
}

// Needs an object holding a "pools" array. Any non-object entry fails the whole request; out may
// then hold some entries, but the caller ignores it on false. Non-string fields read as empty, and
// when every url is empty the list ends up empty, after which the pools command answers "No
// pools".
bool ReadPools(const std::string& text, std::vector<PoolEntry>& out) {
    Json::Value root;
    if (!devlink::ParseApiJson(text, root)) return false;
    if (!root.isObject() || !root.isMember("pools") || !root["pools"].isArray()) return false;
    out.clear();
    for (const auto& pool : root["pools"]) {
        if (!pool.isObject()) return false;
        auto field = [&](const char* name) {
            const Json::Value& v = pool[name];
            return v.isString() ? v.asString() : std::string();
        };
        PoolEntry entry{field("url"), field("user"), field("pass")};
        // An empty slot keeps its place in the request but is no pool.
        if (!entry.url.empty()) out.push_back(entry);
    }
    return true;
}

ExecRule RunLine(const std::string& line, const BoardProfile& p, BoardState& s) {
    // Every line is logged, matched or not, before any rule is tried.
    s.execLines.push_back(line);
    // Profile rules come first, so they can override the built-in lines below. Any line that
    // matches nothing answers exit 0 with no output.
    if (auto rule = p.exec.find(line); rule != p.exec.end()) return rule->second;
    if (line == "cat /root/error.txt") {
        if (p.errorTxt) return {*p.errorTxt, 0};
        return {"cat: can't open '/root/error.txt': No such file or directory", 1};
    }
    if (line == "rm /etc/cgminer/name.txt") {
        s.devName.clear();
        return {};
    }
    if (line == "sh /usr/local/sbin/restore.sh") {
        ++s.factoryResets;
        return {};
    }
    // The whole line is kept, arguments included, since only the prefix is matched.
    if (line.rfind("/usr/local/sbin/setnetwork.sh", 0) == 0) {
        s.networkCommand = line;
        return {};
    }
    static const std::string kSnUpdate = "/usr/local/sbin/snupdate.sh ";
    if (line.rfind(kSnUpdate, 0) == 0) {
        std::string arg = line.substr(kSnUpdate.size());
        // One pair of surrounding quotes is stripped: snupdate.sh "ABC" stores ABC. A single bare
        // quote character is kept as it is.
        if (arg.size() >= 2 && arg.front() == '"' && arg.back() == '"') arg = arg.substr(1, arg.size() - 2);
        s.serialWritten = arg;
        return {};
    }
    return {};
}

rsp_pkt ReplyWithStatus(std::string_view status) {
    rsp_pkt r;
    // The header is not read by the stations; it mirrors the request's first two words.
    r.header = {0, 0, 0, 1, 0, 0, 0x04, 0x28};
    // Every reply starts from this fixed header; callers either replace the whole packet or only
    // its status.
    r.SetStatus(status);
    return r;
}

}  // namespace

// Copies only the fields commands can change; everything else is read from the profile on each
// reply.
BoardState InitialState(const BoardProfile& profile) {
    BoardState s;
    s.devName = profile.devName;
    s.pools = profile.pools;
    s.voltageSet = profile.voltageSet;
    s.warnLow = profile.warnLow;
    s.warnHigh = profile.warnHigh;
    s.algorithm = profile.algorithm;
    return s;
}

ApiRequestText ParseApiRequestText(std::string_view text) {
    ApiRequestText req;
    // Text after the first NUL is ignored, so a terminated request parses the same as a bare one.
    const auto nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    Json::Value root;
    // Unparsable text or a non-object leaves json false; a missing or non-string command stays
    // empty and is answered "Invalid command".
    if (!devlink::ParseApiJson(text, root) || !root.isObject()) return req;
    req.json = true;
    const Json::Value& command = root["command"];
    if (command.isString()) req.command = command.asString();
    const Json::Value& parameter = root["parameter"];
    if (parameter.isString()) {
        req.parameter = parameter.asString();
    } else if (parameter.isNumeric()) {
        req.parameter = parameter.asString();
    }
    return req;
}

std::string BuildApiReply(const BoardProfile& profile, BoardState& state, const ApiRequestText& request, long long when,
                          long long elapsed, bool withStatus) {
    // Raw replies apply only to parsed requests, and they are returned whatever withStatus says.
    if (request.json) {
        if (auto raw = profile.rawReplies.find(request.command); raw != profile.rawReplies.end()) {
            return raw->second;
        }
    }
    return Envelope(Answer(profile, state, request, when, elapsed), withStatus);
}

std::string ShapeApiReply(std::string text, bool invalidJson, std::size_t replySize) {
    if (replySize > 0) {
        static const std::string kOpen = ",\"Padding\":\"";
        static const std::string kClose = "\"}";
        // The opener ,"Padding":" is 12 bytes and the closer is 2. Worked case: {"id":1} (8 bytes)
        // gives bare = 8 - 1 + 14 = 21. A replySize of 30 drops the brace, then adds the opener,
        // nine x characters and the closer. Too small a size, or text not ending in a brace, is
        // padded with spaces or cut instead.
        const std::size_t bare = text.size() - 1 + kOpen.size() + kClose.size();
        if (!text.empty() && text.back() == '}' && replySize >= bare) {
            text.pop_back();
            text += kOpen;
            text.append(replySize - bare, 'x');
            text += kClose;
        } else {
            text.resize(replySize, ' ');
        }
    }
    // The cut is made after padding, so a 30-byte reply is halved to 15.
    if (invalidJson) text.resize(text.size() / 2);
    return text;
}

SvcAnswer AnswerSvcPacket(const devlink::req_pkt& packet, const BoardProfile& p, BoardState& s, long long elapsed,
                          bool refuseUpgrade) {
    using namespace devlink;
    // Each case starts from a "200" reply that it may replace. The profile's svcStatus override is
    // applied after the switch, so it reaches every case that breaks, but not restart, reboot or a
    // log that is sent.
    SvcAnswer answer;
    answer.reply = true;
    rsp_pkt r = ReplyWithStatus("200");
    switch (packet.code) {
        case SVC_EXEC: {
            ExecRule result = RunLine(packet.DataText(), p, s);
            r = ReplyWithStatus(result.exitStatus == 0 ? "200" : "500");
            // The output is cut to one byte less than the data area and written at a fixed offset;
            // dataLength reports the length after the cut.
            const std::string out = result.output.substr(0, kPktDataSize - 1);
            r.SetTextAt(48, kPktDataSize, out);
            r.dataLength = static_cast<uint32_t>(out.size());
            break;
        }
        case SVC_BLINK:
            ++s.blinks;
            break;
        case SVC_UPGRADE:
            ++s.upgradeRequests;
            // Counted even when refused, since the request still arrived.
            r = ReplyWithStatus(refuseUpgrade ? "221" : "200");
            break;
        case SVC_SETPOOLS: {
            ++s.setPoolsRequests;
            std::vector<PoolEntry> pools;
            // A bad pools text answers "400" and leaves the state's pools as they were; the
            // request is counted either way.
            if (ReadPools(packet.DataText(), pools)) {
                s.pools = pools;
            } else {
                r = ReplyWithStatus("400");
            }
            break;
        }
        case SVC_DEVNAME: {
            DevNameInfo info;
            // The name comes from the state, so a prior "rm /etc/cgminer/name.txt" empties it. The
            // other fields fall back to the profile when the name* overrides are unset, with
            // elapsed sent as decimal seconds.
            info.name = s.devName;
            info.mac = p.nameMac.value_or(p.mgmt.mac);
            info.version = p.nameVersion.value_or(p.version);
            info.elapsed = p.nameElapsed.value_or(std::to_string(elapsed));
            rsp_pkt name = MakeDevNameReply(info);
            // The built name packet takes the common reply header.
            name.header = r.header;
            r = name;
            break;
        }
        case SVC_RESTART:
            ++s.restarts;
            // Nothing is sent back for restart or reboot; only the counter moves.
            answer.reply = false;
            return answer;
        case SVC_REBOOT:
            ++s.reboots;
            answer.reply = false;
            return answer;
        case SVC_GETLOG:
            // A profile without a log answers "404", which the svcStatus override can still
            // replace.
            if (!p.log) {
                r = ReplyWithStatus("404");
                break;
            }
            r = ReplyWithStatus("SENDFILE");
            // The header announces the log's length, and the log bytes follow at once in the same
            // answer: a 60-byte log is the serialized packet plus 60 bytes.
            r.dataLength = static_cast<uint32_t>(p.log->size());
            answer.bytes = r.serialize() + *p.log;
            return answer;
        default:
            // Unknown codes answer "400" unless svcStatus supplies a status for that code.
            r = ReplyWithStatus("400");
            break;
    }
    if (auto status = p.svcStatus.find(packet.code); status != p.svcStatus.end()) r.SetStatus(status->second);
    answer.bytes = r.serialize();
    return answer;
}

}  // namespace sim
