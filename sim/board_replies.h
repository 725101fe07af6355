#pragma once
// What a board answers, as pure functions of its profile and state: the miner API replies in
// the cgminer-family envelope and the command service's reply packets.
#include <string>
#include <string_view>
#include <vector>

#include "link/command_service.h"
#include "sim/board_profile.h"

namespace sim {

// What commands have changed on the board since it started.
struct BoardState {
    std::string devName;
    std::vector<PoolEntry> pools;
    std::optional<int> voltageSet;
    int warnLow = 0;
    int warnHigh = 0;
    std::string algorithm;
    int globalPll = 0;                   // last pgaGlobalPllset value, 0 = never set
    std::string staticIpParam;           // last pgasetstaticipparam parameter
    std::string networkCommand;          // last setnetwork.sh command line
    std::string serialWritten;           // last snupdate.sh argument
    std::vector<std::string> execLines;  // every shell command line run
    int blinks = 0;
    int restarts = 0;  // by the command service or the API
    int reboots = 0;
    int factoryResets = 0;
    int upgradeRequests = 0;
    int setPoolsRequests = 0;
};

BoardState InitialState(const BoardProfile& profile);

struct ApiRequestText {
    bool json = false;  // false: the request was not JSON
    std::string command;
    std::string parameter;
};
ApiRequestText ParseApiRequestText(std::string_view text);

// The reply text (without its NUL) for one request; commands that change the board change
// `state`. `when` is the STATUS time stamp, `elapsed` the miner's running seconds.
std::string BuildApiReply(const BoardProfile& profile, BoardState& state, const ApiRequestText& request, long long when,
                          long long elapsed, bool withStatus = true);

// The reply-shaping faults: a cut reply (invalid JSON) and a reply of an exact size.
std::string ShapeApiReply(std::string text, bool invalidJson, std::size_t replySize);

struct SvcAnswer {
    bool reply = false;  // restart and reboot close without a reply
    std::string bytes;   // the 1072-byte reply and, for SVC_GETLOG, the file
};
SvcAnswer AnswerSvcPacket(const devlink::req_pkt& packet, const BoardProfile& profile, BoardState& state,
                          long long elapsed, bool refuseUpgrade);

}  // namespace sim
