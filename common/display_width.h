#pragma once
// How many terminal columns a UTF-8 text takes: East Asian wide and full-width characters
// take two, combining marks none, everything else one. Independent of the process's locale.
#include <cstddef>
#include <string_view>

namespace common {

std::size_t DisplayWidth(std::string_view utf8);

}  // namespace common
