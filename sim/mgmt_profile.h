#pragma once
// What a simulated board tells and does over the management datagrams. Plain data, set up
// before the farm starts; the management service keeps its own copy and the board's changing
// state (address, name, EEPROM) beside it.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "link/dev_package.h"

namespace sim {

// What a shell command "prints" on a simulated board: nothing is ever run on the host.
struct ExecOutput {
    int32_t status = 0;
    std::string output;
};

struct MgmtProfile {
    std::string mac = "001122334455";  // 12 hex digits, upper case
    std::string hostName;              // host name in the search reply
    std::string account;               // terminal account for the search by account
    std::string version;               // firmware version text of the search reply
    long long runSeconds = 0;
    int temperature = 0;

    std::string mask = "255.255.255.0";
    std::string gateway;             // empty: the board's address with a last octet of 1
    uint32_t serverVersion = 10203;  // 1.2.3
    bool shortRecord = false;        // replies with records of 200 bytes
    bool hostNameBom = false;        // host name preceded by the UTF-8 byte-order mark
    bool silent = false;             // hears everything, answers nothing
    std::set<uint16_t> silentCodes;  // commands it carries out without a report
    bool answersAnyTarget = false;   // takes commands for other boards as its own, and reports them

    int32_t setResult = 0;  // answer to an address setting: 0 set, 1, 2, 3 refused

    uint32_t uartMask = 0x1F;                       // working serial ports
    std::map<std::string, ExecOutput> execOutputs;  // by command text
    ExecOutput execDefault;                         // for any other command
    int32_t upgradeResult = 1;                      // when no upgrade handler is set
    int pullDelayMs = 0;                            // told to upgrade, waits this long before it pulls
    int32_t setPoolsResult = 1;
    int32_t readE2Error = 0;
    int32_t writeE2Error = 0;
    bool e2BadChecksum = false;   // read reports carry a checksum that does not match
    std::vector<uint8_t> e2Data;  // initial EEPROM bytes; empty = blank (all 0xFF)
    devlink::MiniTestResult miniTest{1, 0xFF, 72, 0};
    devlink::MiniTestResult rkTest{1, 0xFF, 0, 0};
    devlink::BoardTestResult boardTest{1, 0x1387, 126, 0, 45.5f, 1};
    int32_t setNameResult = 1;
    std::string deviceName;  // what the read-name command reports
};

}  // namespace sim
