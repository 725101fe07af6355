#pragma once
// The farm description: one line per address range, the models and faults of its boards.
// The same text serves the minersim program's farm files and built-in farms.
#include <string>
#include <string_view>
#include <vector>

#include "sim/board_profile.h"

namespace sim {

class Farm;

struct BoardSpec {
    std::string ip;
    BoardProfile profile;
    Faults faults;
};

// Parses a description; false with "line N: ..." on the first error.
bool ParseFarmDescription(std::string_view text, std::vector<BoardSpec>& out, std::string& error);
bool ReadFarmFile(const std::string& path, std::vector<BoardSpec>& out, std::string& error);
void AddBoards(Farm& farm, std::vector<BoardSpec> specs);

// The format, as minersim --help shows it.
extern const char* const kFarmFormatHelp;

}  // namespace sim
