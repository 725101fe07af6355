#pragma once
// What a simulated board is (its profile) and how it misbehaves (its faults). Plain data,
// set up before the farm starts; what changes while it runs lives in BoardState.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/mgmt_profile.h"

namespace sim {

// Members written exactly as given (JSON text), replacing a member of the same name or added
// at the end; for replies whose types the readers must cope with (an integer "MHS av", ...).
using RawMembers = std::vector<std::pair<std::string, std::string>>;

// One hash board (chain), one element of the devs reply.
struct ChainProfile {
    int asics = 0;
    double mhsAv = 0;  // MH/s
    int pll = 0;
    long long received = 0;  // results received ("Recieved", spelled as the miners do)
    long long accepted = 0;
    long long rejected = 0;
    long long hardwareErrors = 0;
    std::optional<std::string> serial;  // "Chain SN"; nothing = the member is left out
    std::string badChips;
    double temperature = 0;
    RawMembers raw;
};

struct PoolEntry {
    std::string url;
    std::string user;
    std::string pass;
};

// What a shell command line run through the command service answers.
struct ExecRule {
    std::string output;
    int exitStatus = 0;  // 0 answers "200", anything else "500"
};

struct BoardProfile {
    std::string model = "QV-J3";  // "Name" of the devs reply
    std::vector<ChainProfile> chains;
    std::optional<int> owner = 1;  // "DevOwer"
    std::string powerType = "QianBen";
    std::string algorithm = "Scrypt";              // "Hash Method"
    std::array<std::optional<double>, 4> temps{};  // Temp1..Temp4
    std::optional<int> voltage = 85;               // 0.1 V
    std::optional<int> voltageSet = 86;            // 0.1 V
    std::string version = "1.0.2";                 // the replies' Description and the name reply's version
    long long elapsed = 3700;                      // seconds since the miner started
    bool elapsedRuns = false;                      // elapsed grows with the simulator's own running time
    std::string devName;
    std::vector<PoolEntry> pools;
    int powerConsumption = 3200;  // W, the pgawarnstatus reply
    int warnLow = 0;
    int warnHigh = 85;
    std::optional<std::string> errorTxt;   // /root/error.txt; nothing = no such file
    std::optional<std::string> log;        // the file SVC_GETLOG hands out; nothing = no log
    std::map<std::string, ExecRule> exec;  // command line -> answer; other lines answer "200" and no output
    // Command-service status texts by code, answered instead of the built one (e.g. a "500"
    // to a pools request the board would otherwise take).
    std::map<uint32_t, std::string> svcStatus;
    // The name reply's texts when they must differ from the profile (empty = not supplied).
    std::optional<std::string> nameMac;
    std::optional<std::string> nameVersion;
    std::optional<std::string> nameElapsed;
    // The status of the upgrade result after a pushed package; nothing = "200" when the
    // package arrived whole, "500" otherwise.
    std::optional<std::string> upgradeStatus;
    RawMembers summaryRaw;
    // A command's whole reply, sent as it stands (then the NUL), instead of the built one.
    std::map<std::string, std::string> rawReplies;
    MgmtProfile mgmt;  // the management datagrams' view of the board
};

// Faults of one of the board's two TCP services.
struct PortFaults {
    bool closed = false;       // nothing listens: connections are refused
    bool unreachable = false;  // nothing answers a connect: it times out
    bool silent = false;       // accepts and reads the request, never answers
    bool hangUp = false;       // accepts and reads the request, then closes without a word
    int delayMs = 0;           // waits this long before answering
    int segments = 1;          // the reply goes out in this many pieces ...
    int segmentPauseMs = 0;    // ... with this pause between them
    // Hostile peers:
    bool endless = false;        // after the reply (the API: instead of it) bytes keep coming,
                                 // a piece every segmentPauseMs, until the client closes
    bool resetMidReply = false;  // half the reply goes out, then the connection is reset
    // Lost replies: the port's first N requests (counted from when the faults were set) are
    // read and never answered, as if the reply had been dropped on the way.
    int lostReplies = 0;
};

struct Faults {
    PortFaults api;
    PortFaults svc;
    bool noStatus = false;             // API replies leave out STATUS
    bool invalidJson = false;          // API replies are cut in the middle
    std::size_t replySize = 0;         // API reply text padded (or cut) to exactly this many bytes; 0 = as built
    std::size_t svcReplyBytes = 0;     // only the first N bytes of a service reply go out; 0 = all
    bool refuseUpgrade = false;        // SVC_UPGRADE answers "221"
    bool upgradeNoFirstReply = false;  // SVC_UPGRADE's first reply never comes; the transfer still does
    // The transfer port reads at most this many bytes, then pauses this long, so that the
    // sender's blocking sends end part-way on their time-out; 0 = reads at full speed.
    int transferTrickleBytes = 0;
    int transferTricklePauseMs = 0;
    // API commands whose requests are read and answered by a close (e.g. only "summary").
    std::vector<std::string> apiHangUpOn;
    // Hostile peers:
    std::optional<uint32_t> logLength;  // the length a SVC_GETLOG reply announces, whatever the log is
};

// The MAC the simulator gives an address: 02 00 and the four octets, in hex.
std::string MacForAddress(const std::string& ip);

// A complete profile of a known model for an address (chains, chips, hashrate, serial
// numbers, MAC, pools, log); unknown names get a generic three-chain board.
BoardProfile ModelProfile(const std::string& model, const std::string& ip);

// The models ModelProfile knows.
std::vector<std::string> KnownModels();

}  // namespace sim
