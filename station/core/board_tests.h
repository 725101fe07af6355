#pragma once
// The board and port tests' results as the station words them: the serial-port mask, the
// Mini and RK check flags, and the board connectivity test against the expected chip counts.
// The texts exist in Chinese only and are shown so in both languages.
#include <cstdint>
#include <vector>

#include "link/dev_package.h"
#include "station/core/station_lines.h"

namespace station {

inline constexpr int kSerialPorts = 5;

// Number of working ports among ports 1 to 5 (bits 0 to 4).
int WorkingPortCount(uint32_t mask);
// "串口测试结束%d个串口正常\r\n"
StationLine UartTestEndLine(uint32_t mask);

enum class FlagTest { Mini, Rk };
StationLines FlagTestLines(FlagTest test, const devlink::MiniTestResult& result);

// The expected count looked up as the station does: from the largest down, a match stops,
// a smaller value stops without a match. `shown` is the last value read (0 when none).
struct ChipCountMatch {
    bool matched = false;
    long long shown = 0;
};
ChipCountMatch MatchChipCount(const std::vector<long long>& expected, long long count);

StationLines BoardTestLines(const devlink::BoardTestResult& result, const std::vector<long long>& expected);

}  // namespace station
