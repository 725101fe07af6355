/*
 * Turns the farm description text into BoardSpec entries. Each line is tokenized, its first word
 * is expanded into addresses, and its KEY=VALUE words are applied in order to a profile made from
 * the line's model, once for each address. ParseFarmDescription passes the running board count
 * into ApplyKey for {n}, and it checks duplicates and the 70000-board limit against everything
 * already in its output. ReadFarmFile reads a file and hands its text to the parser. AddBoards
 * moves the finished specs into a Farm. kFarmFormatHelp is the text users see and lists the keys
 * and faults that ApplyKey and ApplyFault accept.
 */
#include "sim/farm_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "common/ipv4.h"
#include "common/text_codec.h"
#include "sim/farm.h"

namespace sim {

// Must stay in step with ApplyKey and ApplyFault: a key or fault listed here but not handled there
// is rejected as unknown.
const char* const kFarmFormatHelp =
    "Farm description: one line per address or range, '#' starts a comment.\n"
    "  RANGE [KEY=VALUE ...]        RANGE is a.b.c.d or a.b.c.x-y\n"
    "Values with blanks go in double quotes; \\n, \\\" and \\\\ are understood inside them.\n"
    "Board keys (model first sets every other value from the model's profile):\n"
    "  model=NAME          QV-J3 (default), QV-J3Max, QV-J3Mini, QV-P3, QV-P3Max, QV-J1Max,\n"
    "                      QV-E1, QV-G1, QV-W3; any other name is a generic 3-chain board\n"
    "  chains=N asics=N ghs=GH/S-PER-CHAIN pll=N serial=none\n"
    "  temps=T1,T2,T3,T4   an empty entry leaves that temperature out\n"
    "  voltage=N|none voltageset=N|none   (units of 0.1 V)\n"
    "  power=TEXT owner=N|none version=TEXT algorithm=TEXT powerconsumption=WATTS\n"
    "  elapsed=SECONDS running=yes|no      running: elapsed grows while minersim runs\n"
    "  name=TEXT           device name; {n} = the board's number (5 digits), {ip}, {last}\n"
    "  pool=URL,USER,PASS  repeatable, {n} {ip} {last} as in name; pools=none for no pool\n"
    "  errortxt=TEXT       content of /root/error.txt (none by default)\n"
    "  log=TEXT|none       the file the command service hands out\n"
    "  upgrade-status=TEXT the status answering a pushed package (default 200 when it\n"
    "                      arrived whole, 500 otherwise)\n"
    "  upgrade-result=N    what a pull told by CMD_Upgrade reports (0 = failed; default 1)\n"
    "Fault keys:\n"
    "  fault=F[,F...]      api-closed svc-closed closed api-unreachable svc-unreachable\n"
    "                      unreachable silent svc-silent no-status invalid-json refuse-upgrade\n"
    "                      upgrade-no-first-reply hang-up svc-hang-up\n"
    "  split=N[/MS] svc-split=N[/MS]   reply in N pieces, MS milliseconds apart\n"
    "  delay=MS svc-delay=MS           wait before replying\n"
    "  reply-size=BYTES    API replies padded to exactly this size\n"
    "  svc-reply-bytes=N   only the first N bytes of service replies are sent\n"
    "Example:\n"
    "  10.77.0.1-200 model=QV-J3 name=QV-J3x{n}\n"
    "  10.77.0.201 model=QV-P3 fault=api-closed\n";

namespace {

// One KEY=VALUE word split at its first '=', so the value may itself hold '=':
// pool=url,user,pass=x keeps pass=x in the value.
struct Token {
    std::string key;
    std::string value;
};

// Splits a line at blanks and tabs outside double quotes. A '#' ends the line only where a word
// would begin, so a#b stays one word and a quoted '#' is kept. Quotes may sit anywhere in a word
// and are dropped, so name="a b"c gives the single word name=a bc.
bool Tokenize(std::string_view line, std::vector<std::string>& out, std::string& error) {
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size() || line[i] == '#') break;
        std::string token;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            const char c = line[i++];
            if (c == '"') {
                quoted = !quoted;
            } else if (c == '\\' && quoted && i < line.size()) {
                const char e = line[i++];
                token += e == 'n' ? '\n' : e;
            } else {
                token += c;
            }
        }
        // A quote still open at the end of the line fails the whole line rather than running into
        // the next one.
        if (quoted) {
            error = "unclosed double quote";
            return false;
        }
        out.push_back(token);
    }
    return true;
}

// Accepts a base-10 long only when strtol consumes the whole text and reports no overflow, so
// "12a", "" and values beyond long fail. A sign is accepted, and range checks are left to callers.
bool Number(const std::string& text, long& out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    out = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

// Same rule for a real: the whole text must be used and no range error reported, so "13.5" passes
// and "13.5GH" fails.
bool Real(const std::string& text, double& out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return errno == 0 && *end == '\0';
}

// Always returns at least one part and keeps empty parts: "a,,b" gives a, an empty part and b, and
// "" gives one empty part. The last substr runs to the end because npos - start is longer than
// what remains.
std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(sep, start);
        parts.push_back(text.substr(start, at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return parts;
}

bool ExpandRange(const std::string& range, std::vector<std::string>& out) {
    const std::size_t dash = range.find('-');
    if (dash == std::string::npos) {
        if (!common::IsDottedIpv4(range)) return false;
        out.push_back(range);
        return true;
    }
    const std::string first = range.substr(0, dash);
    auto start = common::ParseIpv4(first);
    long last = 0;
    if (!start || !Number(range.substr(dash + 1), last)) return false;
    const long from = static_cast<long>(*start & 0xFFu);
    if (last < from || last > 255) return false;
    for (long i = from; i <= last; ++i) out.push_back(common::Ipv4Text((*start & ~0xFFu) | static_cast<uint32_t>(i)));
    return true;
}

std::string Substitute(const std::string& text, std::size_t number, const std::string& ip) {
    char n[16];
    std::snprintf(n, sizeof n, "%05zu", number);
    const std::string last = ip.substr(ip.rfind('.') + 1);
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, 3, "{n}") == 0) {
            out += n;
            i += 3;
        } else if (text.compare(i, 4, "{ip}") == 0) {
            out += ip;
            i += 4;
        } else if (text.compare(i, 6, "{last}") == 0) {
            out += last;
            i += 6;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Parses N or N/MS. 3/50 gives three pieces 50 ms apart, and 3 gives three pieces with no pause.
// Zero pieces, a negative pause, an empty part such as 3/, or a third part are rejected.
bool Segments(const std::string& value, PortFaults& f) {
    const auto parts = Split(value, '/');
    long n = 0, pause = 0;
    if (parts.size() > 2 || !Number(parts[0], n) || n < 1) return false;
    if (parts.size() == 2 && (!Number(parts[1], pause) || pause < 0)) return false;
    f.segments = static_cast<int>(n);
    f.segmentPauseMs = static_cast<int>(pause);
    return true;
}

// Only sets flags and never clears one, so several fault keys on a line add up. closed and
// unreachable each set both the API flag and the service flag.
bool ApplyFault(const std::string& name, Faults& f) {
    if (name == "api-closed") {
        f.api.closed = true;
    } else if (name == "svc-closed") {
        f.svc.closed = true;
    } else if (name == "closed") {
        f.api.closed = f.svc.closed = true;
    } else if (name == "api-unreachable") {
        f.api.unreachable = true;
    } else if (name == "svc-unreachable") {
        f.svc.unreachable = true;
    } else if (name == "unreachable") {
        f.api.unreachable = f.svc.unreachable = true;
    } else if (name == "silent") {
        f.api.silent = true;
    } else if (name == "svc-silent") {
        f.svc.silent = true;
    } else if (name == "hang-up") {
        f.api.hangUp = true;
    } else if (name == "svc-hang-up") {
        f.svc.hangUp = true;
    } else if (name == "no-status") {
        f.noStatus = true;
    } else if (name == "invalid-json") {
        f.invalidJson = true;
    } else if (name == "refuse-upgrade") {
        f.refuseUpgrade = true;
    } else if (name == "upgrade-no-first-reply") {
        f.upgradeNoFirstReply = true;
    } else {
        return false;
    }
    return true;
}

// Applies one key to one board. False with the reason when the key or value is not understood.
bool ApplyKey(const Token& t, BoardSpec& b, std::size_t number, bool& poolsTouched, std::string& error) {
    // number is the board's 1-based position in the whole output and is used by {n}. poolsTouched
    // belongs to one board and lets its first pool= replace the model's pools while later ones
    // append.
    const std::string& v = t.value;
    BoardProfile& p = b.profile;
    long n = 0;
    double x = 0;
    auto bad = [&] {
        error = "bad value for " + t.key + ": " + v;
        return false;
    };
    // Shared by voltage, voltageset and owner: none empties the field, a number sets it, and
    // anything else fails.
    auto optionalInt = [&](std::optional<int>& field) {
        if (v == "none") {
            field.reset();
        } else if (Number(v, n)) {
            field = static_cast<int>(n);
        } else {
            return bad();
        }
        return true;
    };
    if (t.key == "model") {
        // Applied first, when the line's profile is made.
    } else if (t.key == "chains") {
        // Chain count is 0 to 16. Existing chains are kept up to n and the rest are dropped. Each
        // added chain copies the last chain as it stands now, or a default chain when there is
        // none, and gets a new serial built from the board's address and its chain number.
        // chains=4 on three chains keeps chains 1 to 3 and adds a copy of chain 3.
        if (!Number(v, n) || n < 0 || n > 16) return bad();
        const ChainProfile shape = p.chains.empty() ? ChainProfile{} : p.chains.back();
        std::vector<ChainProfile> chains;
        for (long i = 0; i < n; ++i) {
            chains.push_back(i < static_cast<long>(p.chains.size()) ? p.chains[i] : shape);
            if (i >= static_cast<long>(p.chains.size())) {
                char sn[48];
                std::snprintf(sn, sizeof sn, "SN%08X1%02d0001", common::ParseIpv4(b.ip).value_or(0),
                              static_cast<int>(i + 1) % 100);
                chains.back().serial = sn;
            }
        }
        p.chains = chains;
    } else if (t.key == "asics") {
        // Applies only to the chains present when the key is read, so key order matters. asics
        // before chains reaches only the chains that exist then, although added chains copy the
        // last one and with it its count.
        if (!Number(v, n) || n < 0) return bad();
        for (auto& c : p.chains) c.asics = static_cast<int>(n);
    } else if (t.key == "ghs") {
        if (!Real(v, x) || x < 0) return bad();
        // GH/s per chain is stored as MH/s: ghs=14 gives mhsAv 14000 on every chain.
        for (auto& c : p.chains) c.mhsAv = x * 1000.0;
    } else if (t.key == "pll") {
        if (!Number(v, n)) return bad();
        for (auto& c : p.chains) c.pll = static_cast<int>(n);
    } else if (t.key == "serial") {
        if (v != "none") return bad();
        for (auto& c : p.chains) c.serial.reset();
    } else if (t.key == "temps") {
        const auto parts = Split(v, ',');
        if (parts.size() > 4) return bad();
        // All four temperatures are reset first. Entry i sets temps[i], and an empty entry keeps
        // its reset value, so temps=60,,62 sets only the first and third.
        p.temps = {};
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (parts[i].empty()) continue;
            if (!Real(parts[i], x)) return bad();
            p.temps[i] = x;
        }
    } else if (t.key == "voltage") {
        return optionalInt(p.voltage);
    } else if (t.key == "voltageset") {
        return optionalInt(p.voltageSet);
    } else if (t.key == "owner") {
        return optionalInt(p.owner);
    } else if (t.key == "power") {
        p.powerType = v;
    } else if (t.key == "version") {
        // The version, the elapsed time and the name each also go into the management profile, so
        // the miner API and the datagram replies report the same values.
        p.version = v;
        p.mgmt.version = v;
    } else if (t.key == "algorithm") {
        p.algorithm = v;
    } else if (t.key == "powerconsumption") {
        if (!Number(v, n)) return bad();
        p.powerConsumption = static_cast<int>(n);
    } else if (t.key == "elapsed") {
        if (!Number(v, n) || n < 0) return bad();
        p.elapsed = n;
        p.mgmt.runSeconds = n;
    } else if (t.key == "running") {
        if (v != "yes" && v != "no") return bad();
        p.elapsedRuns = v == "yes";
    } else if (t.key == "name") {
        p.devName = Substitute(v, number, b.ip);
        p.mgmt.hostName = p.devName;
    } else if (t.key == "pool") {
        const auto parts = Split(v, ',');
        if (parts.size() != 3) return bad();
        // pool=a,u,p pool=b,u,p gives exactly those two pools in that order; a pools=none after
        // them empties the list again.
        if (!poolsTouched) p.pools.clear();
        poolsTouched = true;
        p.pools.push_back({Substitute(parts[0], number, b.ip), Substitute(parts[1], number, b.ip),
                           Substitute(parts[2], number, b.ip)});
    } else if (t.key == "pools") {
        if (v != "none") return bad();
        p.pools.clear();
        poolsTouched = true;
    } else if (t.key == "errortxt") {
        p.errorTxt = v;
    } else if (t.key == "log") {
        if (v == "none") {
            p.log.reset();
        } else {
            p.log = v;
        }
    } else if (t.key == "upgrade-status") {
        p.upgradeStatus = v;
    } else if (t.key == "upgrade-result") {
        // Any whole base-10 number is taken, including a negative one.
        char* end = nullptr;
        const long r = std::strtol(v.c_str(), &end, 10);
        if (v.empty() || *end != '\0') return bad();
        p.mgmt.upgradeResult = static_cast<int32_t>(r);
    } else if (t.key == "fault") {
        // Faults in one value are applied left to right, and the first unknown name fails the
        // line.
        for (const auto& name : Split(v, ',')) {
            if (!ApplyFault(name, b.faults)) {
                error = "unknown fault: " + name;
                return false;
            }
        }
    } else if (t.key == "split") {
        if (!Segments(v, b.faults.api)) return bad();
    } else if (t.key == "svc-split") {
        if (!Segments(v, b.faults.svc)) return bad();
    } else if (t.key == "delay") {
        if (!Number(v, n) || n < 0) return bad();
        b.faults.api.delayMs = static_cast<int>(n);
    } else if (t.key == "svc-delay") {
        if (!Number(v, n) || n < 0) return bad();
        b.faults.svc.delayMs = static_cast<int>(n);
    } else if (t.key == "reply-size") {
        if (!Number(v, n) || n < 0) return bad();
        b.faults.replySize = static_cast<std::size_t>(n);
    } else if (t.key == "svc-reply-bytes") {
        if (!Number(v, n) || n < 0) return bad();
        b.faults.svcReplyBytes = static_cast<std::size_t>(n);
    } else {
        error = "unknown key: " + t.key;
        return false;
    }
    return true;
}

}  // namespace

// Appends to out, which may already hold boards. Their addresses count as seen and their numbering
// continues, so a second description cannot repeat an address from the first. On the first error
// it returns false with "line N: ...", and the boards from earlier lines, plus earlier addresses
// of the failing line, stay in out.
bool ParseFarmDescription(std::string_view text, std::vector<BoardSpec>& out, std::string& error) {
    constexpr std::size_t kMaxBoards = 70000;
    std::set<std::string> seen;
    for (const auto& b : out) seen.insert(b.ip);
    std::size_t lineNo = 0;
    std::size_t start = 0;
    // The <= lets a text with no final newline yield its last line; the empty line after a final
    // newline is read and skipped.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // A trailing carriage return is dropped, so files with CRLF line endings parse the same
        // way.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        start = end + 1;
        ++lineNo;
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(lineNo) + ": " + why;
            return false;
        };

        std::vector<std::string> words;
        std::string why;
        if (!Tokenize(line, words, why)) return fail(why);
        if (words.empty()) continue;

        std::vector<std::string> addresses;
        if (!ExpandRange(words[0], addresses)) return fail("not an address or a.b.c.x-y range: " + words[0]);
        std::vector<Token> tokens;
        std::string model = "QV-J3";
        for (std::size_t i = 1; i < words.size(); ++i) {
            const std::size_t eq = words[i].find('=');
            if (eq == std::string::npos || eq == 0) return fail("expected KEY=VALUE: " + words[i]);
            tokens.push_back({words[i].substr(0, eq), words[i].substr(eq + 1)});
            // The last model= on the line wins and is applied before every other key, wherever it
            // appears. So chains=4 model=QV-P3 still applies chains=4 to the QV-P3 profile.
            if (tokens.back().key == "model") model = tokens.back().value;
        }
        for (const auto& ip : addresses) {
            if (!seen.insert(ip).second) return fail("address listed twice: " + ip);
            // Checked before the push, so the count never passes 70000 and {n} always fits in five
            // digits.
            if (out.size() >= kMaxBoards) return fail("more than 70000 boards");
            BoardSpec board;
            board.ip = ip;
            board.profile = ModelProfile(model, ip);
            bool poolsTouched = false;
            for (const auto& t : tokens) {
                // Every token is applied again for each address, so {n}, {ip} and {last} differ
                // from board to board.
                if (!ApplyKey(t, board, out.size() + 1, poolsTouched, why)) return fail(why);
            }
            out.push_back(std::move(board));
        }
        if (end == text.size()) break;
    }
    return true;
}

bool ReadFarmFile(const std::string& path, std::vector<BoardSpec>& out, std::string& error) {
    std::string text;
    // A read failure reports only the path; parse errors keep the line text from
    // ParseFarmDescription.
    if (!common::ReadTextFile(path, text)) {
        error = "cannot read " + path;
        return false;
    }
    return ParseFarmDescription(text, out, error);
}

void AddBoards(Farm& farm, std::vector<BoardSpec> specs) {
    // Profiles are moved and faults copied out of specs, which is taken by value; Farm expects
    // boards to be added before Start.
    for (auto& s : specs) farm.AddBoard(s.ip, std::move(s.profile), s.faults);
}

}  // namespace sim
