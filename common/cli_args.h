#pragma once
// Checks of command-line arguments shared by the command-line programs: a word that is no
// address or no number in its range is refused with a clear line and exit code 2, never
// taken as a host name or as 0.
#include <string>
#include <string_view>

namespace common {

inline constexpr int kExitUsage = 2;

// A MAC address as 12 hexadecimal digits, nothing else.
bool IsMacDigits(std::string_view text);

// "IP" or "IP=MAC": a strict dotted IPv4 address, optionally with a 12-digit MAC. False with
// the reason when the word is neither.
bool ParseTargetWord(std::string_view word, std::string& ip, std::string& mac, std::string& error);

// A whole decimal number (optional sign, digits only) within [min, max]. False with the
// reason ("<what> takes a whole number from MIN to MAX, not TEXT") otherwise.
bool ParseIntArgument(std::string_view text, long long min, long long max, const std::string& what, long long& out,
                      std::string& error);

}  // namespace common
