#pragma once
// The demo farm: three rooms of boards on loopback (127.66.1-3.x) with what an operator meets
// on a real farm: healthy miners of many models, some still burning in and some done, low
// hashrate, missing chains, chip-count mismatches, bad serial numbers, high error and reject
// rates, no set voltage, an overheated miner, miners whose program is down while the command
// service answers, and many dead addresses.
#include <string>
#include <vector>

#include "sim/farm_file.h"

namespace sim {

// Appends the demo boards. False with the reason when the built-in description does not
// hold together or repeats an address already in `out`.
bool DemoFarm(std::vector<BoardSpec>& out, std::string& error);

// The ranges to scan to see the whole demo farm, "a.b.c.x-y".
std::vector<std::string> DemoRanges();

}  // namespace sim
