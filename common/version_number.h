#pragma once
// Dotted version texts ("V2.1.3", a board's "2.1.3.20") read part by part and compared
// without any limit on the number of parts or digits: a version is never folded into one
// machine number, which would wrap on long texts and turn a newer board into an older one.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// The parts of a version: the digits of the first part (other characters skipped, so
// "V2" and "QV-J3_V2" read as 2 and 32), then the number at the start of each further part
// ("3-rc1" reads 3). Each part is kept as its decimal digits without leading zeros ("" = 0).
struct VersionParts {
    std::vector<std::string> parts;
};

// Nothing when the text cannot be read as a version: empty, no digit in its first part, or
// a further part that does not start with a digit ("2.x", "2..1", "2.1.").
std::optional<VersionParts> ReadVersion(std::string_view dotted);

// Negative, zero or positive as a is older than, equal to or newer than b. Parts compare as
// numbers of any length; missing trailing parts count as 0 ("2.1" equals "2.1.0").
int CompareVersions(const VersionParts& a, const VersionParts& b);

}  // namespace common
