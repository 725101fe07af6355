#pragma once
#include <string_view>

namespace common {

// "1.2.3" -> 10203: the digits of the first part start the value, each further part p
// gives value * 100 + the number at the start of p. Non-digits in the first part are skipped.
long long VersionNumber(std::string_view dotted);

}  // namespace common
