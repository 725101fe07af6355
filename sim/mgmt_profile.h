#pragma once
// What a simulated board tells and does over the management datagrams. Plain data, set up
// before the farm starts; the management service keeps the board's changing state itself.
#include <string>

namespace sim {

struct MgmtProfile {
    std::string mac = "001122334455";  // 12 hex digits, upper case
    std::string hostName;              // host name in the search reply
    std::string account;               // owner account for search by account
    std::string version;               // serverVersion text
    long long runSeconds = 0;
    int temperature = 0;
};

}  // namespace sim
