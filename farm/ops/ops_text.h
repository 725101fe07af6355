#pragma once
// Small text helpers shared by the farm operations: printf-style lines and the checks that
// keep operator and device texts from changing the shape of what is sent.
#include <string>
#include <string_view>
#include <vector>

#include "common/safe_text.h"
#include "common/strings.h"

namespace farm_ops {

using common::Format;
using common::JsonSafeText;

using common::EqualsNoCase;
using common::LowerAscii;

// The parts of a text between the separators, empty ones included ("a;;b" gives three).
std::vector<std::string> SplitText(std::string_view text, char separator);

}  // namespace farm_ops
