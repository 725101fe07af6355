/*
 * Implements the cmd subcommand, which sends one command datagram to a board or to all boards and
 * prints the reports that come back. CmdCommand first checks the target, then the code and its
 * arguments. It builds any length-limited request before a session exists. Only then does it open
 * a listening session with a ReportHooks observer, send through the link's sender, wait on the
 * hooks and print each kept report with PrintReport. The hooks filter reports by code and target
 * on the dispatcher's thread, and CmdCommand's wait reads them under the same mutex.
 */
#include <cctype>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "apps/scoutrel-cli/cli_station.h"
#include "apps/scoutrel-cli/commands.h"
#include "common/safe_text.h"
#include "common/strings.h"

namespace scoutrel_cli {

namespace {

// Pairs a name accepted on the command line with the command code it selects.
struct CodeName {
    const char* name;
    uint16_t code;
};

// "erase-e2" is a write of the empty block.
constexpr uint16_t kErase = 0xFFFF;

// Searched in order by ParseCode before any number is tried, so a name always wins over numeric
// parsing.
const CodeName kCodes[] = {
    {"led", devlink::CMD_LedTest},
    {"uart", devlink::CMD_UARTTest},
    {"exec", devlink::CMD_EXECUTE},
    {"upgrade", devlink::CMD_Upgrade},
    {"restart", devlink::CMD_RestartMiner},
    {"reboot", devlink::CMD_Reboot},
    {"pools", devlink::CMD_SetPools},
    {"read-e2", devlink::CMD_ReadE2},
    {"write-e2", devlink::CMD_WriteE2},
    {"erase-e2", kErase},
    {"mini", devlink::CMD_MiniTest},
    {"board", devlink::CMD_BoardTest},
    {"rk", devlink::CMD_RkTest},
    {"set-name", devlink::CMD_SetName},
    {"read-name", devlink::CMD_ReadName},
};

// Returns 2, the exit code CmdCommand uses for every rejected command line.
int Usage() {
    std::fprintf(stderr,
                 "usage: scoutrel-cli cmd MAC|all CODE [ARGS]\n"
                 "  CODE is a number or a name:\n"
                 "    led (0), uart (2), exec (3) COMMAND..., upgrade (4) SIZE [ADDRESS], restart (5), reboot (6),\n"
                 "    pools (7) JSON, read-e2 (8), write-e2 (9) HEX [SIZE], erase-e2, mini (10), board (11),\n"
                 "    rk (12), set-name (20) NAME, read-name (21)\n"
                 "  waits --timeout MS (3000 by default) for the report; with 'all' it prints every report\n"
                 "  that arrives within that time.\n");
    return 2;
}

// A name from kCodes is matched exactly and case-sensitively; otherwise a decimal number from 0 to
// 21 that devlink::CommandName knows is accepted, so "7" gives CMD_SetPools's code while "1" or
// "7x" gives nullopt. kErase (0xFFFF) lies above 21, so it is reachable only by the name
// "erase-e2".
std::optional<uint16_t> ParseCode(const std::string& text) {
    for (const auto& c : kCodes) {
        if (text == c.name) return c.code;
    }
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    // The empty test is needed because strtol on "" leaves end at the terminator and returns 0,
    // which would otherwise pass as code 0.
    if (text.empty() || *end || v < 0 || v > 21 || devlink::CommandName(static_cast<uint16_t>(v)).empty()) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(v);
}

// Accepts upper or lower case hex; CmdCommand upper-cases the target afterwards.
bool IsMacText(const std::string& text) {
    if (text.size() != 12) return false;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

std::optional<std::vector<uint8_t>> ParseHex(const std::string& text) {
    // Odd lengths and more than kE2DataSize bytes are refused; an empty string passes and yields
    // an empty vector.
    if (text.size() % 2 != 0 || text.size() / 2 > devlink::kE2DataSize) return std::nullopt;
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        if (!std::isxdigit(static_cast<unsigned char>(text[i])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 1]))) {
            return std::nullopt;
        }
        // Each pair of digits becomes one byte, so "0aFF" gives {0x0A, 0xFF}.
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// The reverse of ParseHex in upper case, so {0x0A, 0xFF} gives "0AFF".
std::string Hex(const uint8_t* data, std::size_t n) {
    std::string out;
    char byte[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(byte, sizeof byte, "%02X", data[i]);
        out += byte;
    }
    return out;
}

// The reports of the awaited code for the addressed board (any board for "all"), as the
// dispatcher hands them over; at most kMaxReports are kept, so a flood costs bounded memory.
class ReportHooks : public station::StationObserver {
public:
    // Once this many reports are held, later ones are only counted in dropped_.
    static constexpr std::size_t kMaxReports = 10000;

    ReportHooks(uint16_t code, std::string target) : code_(code), target_(std::move(target)) {}
    // Runs on the dispatcher's thread, so the vector is touched only under mutex_ and waiters are
    // woken after the lock is released.
    void ReportReceived(const devlink::DevReport& report) override {
        if (report.code != code_) return;
        // Unless the target is kAllBoards, the report must come from the addressed board; SameMac
        // ignores case.
        if (target_ != devlink::kAllBoards && !SameMac(report.target, target_)) return;
        {
            std::lock_guard lock(mutex_);
            if (reports_.size() >= kMaxReports) {
                ++dropped_;
                return;
            }
            reports_.push_back(report);
        }
        cv_.notify_all();
    }
    // Waits until `count` reports came or the time ran out.
    std::vector<devlink::DevReport> Wait(std::size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        // The predicate guards against spurious wakeups; with count SIZE_MAX it never holds, so
        // the full timeout always elapses. The vector is returned by copy, so printing can happen
        // after the lock is released.
        cv_.wait_for(lock, timeout, [&] { return reports_.size() >= count; });
        return reports_;
    }
    std::size_t dropped() const {
        std::lock_guard lock(mutex_);
        return dropped_;
    }

private:
    static bool SameMac(const std::string& a, const std::string& b) { return common::EqualsNoCase(a, b); }

    uint16_t code_;
    std::string target_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<devlink::DevReport> reports_;
    std::size_t dropped_ = 0;
};

// Prints one line per report on standard output, with extra fields chosen by code; board-supplied
// text passes through TerminalText before it reaches the terminal.
void PrintReport(const devlink::DevReport& r) {
    std::printf("%s %s result %d", common::TerminalText(r.target).c_str(),
                std::string(devlink::CommandName(r.code)).c_str(), r.result);
    switch (r.code) {
        case devlink::CMD_UARTTest: {
            std::printf(" ports");
            // Bits 0 to 4 of the mask are ports 1 to 5, so mask 0b00101 prints " ports 1 3".
            for (int bit = 0; bit < 5; ++bit) {
                if (r.uartMask() & (1u << bit)) std::printf(" %d", bit + 1);
            }
            std::printf("\n");
            break;
        }
        case devlink::CMD_EXECUTE:
            std::printf("\n%s\n", common::TerminalText(r.text, true).c_str());
            break;
        case devlink::CMD_ReadE2: {
            // The reported size is clamped to the data array, so a size field larger than
            // kE2DataSize never reads past it.
            std::size_t n = std::min<std::size_t>(r.e2.size, devlink::kE2DataSize);
            // The checksum is recomputed locally and compared with the one the board sent, and the
            // line then shows ok or mismatch.
            bool ok = devlink::E2BlockChecksum(r.e2) == r.e2.checksum;
            std::printf(" size %u checksum %04X %s\n%s\n", r.e2.size, r.e2.checksum, ok ? "ok" : "mismatch",
                        Hex(r.e2.data.data(), n).c_str());
            break;
        }
        case devlink::CMD_MiniTest:
        case devlink::CMD_RkTest:
            std::printf(" flags %02X chips %u first-faulty %u\n", r.test.flags, r.test.chipCount, r.test.firstFaulty);
            break;
        case devlink::CMD_BoardTest:
            std::printf(" chip-type %04X chips %u first-faulty %u temperature %.02f eeprom %u\n", r.board.chipType,
                        r.board.chipCount, r.board.firstFaulty, static_cast<double>(r.board.temperature),
                        r.board.eepromStatus);
            break;
        case devlink::CMD_SetName:
        case devlink::CMD_ReadName:
            std::printf(" name %s\n", common::TerminalText(r.text).c_str());
            break;
        default:
            std::printf("\n");
            break;
    }
}

}  // namespace

// cmd MAC|all CODE [ARGS]: one command datagram, then the report it gets.
int CmdCommand(const common::CliCommon& common, const Args& args) {
    // Exit codes are 2 for a bad command line, 3 when the session or the send fails, 1 when no
    // report arrives and 0 otherwise.
    if (args.size() < 2) return Usage();
    const bool all = args[0] == "all";
    if (!all && !IsMacText(args[0])) {
        std::fprintf(stderr, "scoutrel-cli: '%s' is neither a MAC (12 hex digits) nor 'all'\n", args[0].c_str());
        return 2;
    }
    // The target is upper-cased so that it matches how ReportHooks and the senders are given it.
    const std::string target = common::UpperAscii(all ? std::string(devlink::kAllBoards) : args[0]);
    auto parsed = ParseCode(args[1]);
    if (!parsed) return Usage();
    const uint16_t code = *parsed;
    // An erase is sent as a write of the empty block, so its answer arrives as a write-e2 report
    // and that is the code awaited.
    const uint16_t reportCode = code == kErase ? static_cast<uint16_t>(devlink::CMD_WriteE2) : code;
    std::vector<std::string> rest(args.begin() + 2, args.end());

    // Requests are built before anything is opened, so that a refusal costs no socket.
    std::optional<devlink::Bytes> raw;
    std::string text;
    uint64_t packageSize = 0;
    std::string address;
    devlink::E2Block block;
    switch (code) {
        case devlink::CMD_EXECUTE:
            if (rest.empty()) return Usage();
            // The arguments are joined with single spaces, so `exec ls -l` sends "ls -l".
            for (const auto& a : rest) text += (text.empty() ? "" : " ") + a;
            // The text, the command header and one more byte must fit in one datagram; otherwise a
            // message goes to standard error and the command is refused.
            if (text.size() + devlink::kCommandHeaderSize + 1 > devlink::kMaxCommandDatagram) {
                std::fprintf(stderr, "命令长度超限制！\n");
                return 2;
            }
            break;
        case devlink::CMD_Upgrade: {
            if (rest.empty() || rest.size() > 2) return Usage();
            char* end = nullptr;
            packageSize = std::strtoull(rest[0].c_str(), &end, 10);
            // Rejects an empty SIZE or trailing characters, so "12abc" leads to Usage().
            if (rest[0].empty() || *end) return Usage();
            if (rest.size() == 2) address = rest[1];
            break;
        }
        case devlink::CMD_SetPools:
        case devlink::CMD_SetName:
            if (rest.size() != 1) return Usage();
            text = rest[0];
            // Built now only to learn whether the text fits; for pools the datagram is rebuilt by
            // SendSetPools later, while for set-name this one is the one sent.
            raw = code == devlink::CMD_SetName ? devlink::BuildSetName(target, text, 0)
                                               : devlink::BuildSetPools(target, text);
            if (!raw) {
                std::fprintf(stderr, "scoutrel-cli: too long\n");
                return 2;
            }
            break;
        case devlink::CMD_WriteE2: {
            if (rest.empty() || rest.size() > 2) return Usage();
            auto data = ParseHex(rest[0]);
            if (!data) {
                std::fprintf(stderr, "scoutrel-cli: write-e2 takes up to 256 bytes as hex digits\n");
                return 2;
            }
            uint32_t size = static_cast<uint32_t>(data->size());
            // When SIZE is given, its decimal value replaces the byte count passed to MakeE2Block;
            // otherwise the number of hex bytes is used.
            if (rest.size() == 2) size = static_cast<uint32_t>(std::strtoul(rest[1].c_str(), nullptr, 10));
            block = devlink::MakeE2Block(*data, size);
            break;
        }
        case devlink::CMD_ReadName:
            // read-name is prebuilt like set-name, because both go out through SendTo rather than
            // a dedicated sender method.
            if (!rest.empty()) return Usage();
            raw = devlink::BuildCommand(target, code);
            break;
        default:
            if (!rest.empty()) return Usage();
            break;
    }

    // The hooks are registered with the session before Start, so a report arriving right after the
    // send is not missed.
    ReportHooks hooks(reportCode, target);
    frontend::StreamPrompter prompter(frontend::StreamPrompter::Answer::No);
    StreamStationLog log(stderr);
    auto session = MakeSession(common, log, prompter, &hooks);
    // A session that started without a listener could never receive a report, so that case also
    // exits with 3.
    if (!session->Start() || !session->listening()) return 3;
    devlink::DatagramSender& sender = session->link().sender();

    devlink::SendResult sent;
    switch (code) {
        case devlink::CMD_EXECUTE:
            sent = sender.SendExecute(target, text);
            break;
        case devlink::CMD_Upgrade:
            sent = sender.SendUpgrade(target, packageSize, address);
            break;
        case devlink::CMD_ReadE2:
            sent = sender.SendReadE2(target);
            break;
        case devlink::CMD_WriteE2:
            sent = sender.SendWriteE2(target, block);
            break;
        case kErase:
            sent = sender.SendEraseE2(target);
            break;
        case devlink::CMD_SetPools:
            sent = sender.SendSetPools(target, text);
            break;
        case devlink::CMD_SetName:
        case devlink::CMD_ReadName:
            // Sent to the settings' broadcast address and board UDP port whatever the target,
            // since both requests are prebuilt.
            sent = sender.SendTo(*raw, session->settings().ports.broadcast, session->settings().ports.boardUdp);
            break;
        default:
            sent = sender.SendCommand(target, code);
            break;
    }
    if (!sent) {
        std::fprintf(stderr, "scoutrel-cli: the command could not be sent (%s)\n", std::strerror(sent.error));
        return 3;
    }

    // A time-out of zero or less from the options means the 3000 ms default.
    const int timeoutMs = common.timeoutMs > 0 ? common.timeoutMs : 3000;
    // One report ends the wait for one board; for every board the whole time is listened to.
    auto reports = hooks.Wait(all ? SIZE_MAX : 1, std::chrono::milliseconds(timeoutMs));
    // Shut down before printing, so no station line interleaves with the report lines.
    session->Shutdown();
    for (const auto& r : reports) PrintReport(r);
    if (hooks.dropped() > 0)
        std::fprintf(stderr, "scoutrel-cli: %zu reports beyond the first %zu left out\n", hooks.dropped(),
                     ReportHooks::kMaxReports);
    // Zero reports, including when every one was dropped, exits with 1.
    if (reports.empty()) {
        std::printf("no report within %d ms\n", timeoutMs);
        return 1;
    }
    return 0;
}

}  // namespace scoutrel_cli
