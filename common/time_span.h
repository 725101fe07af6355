#pragma once
#include <string>

namespace common {

// "%dS", "%dM%02dS", "%dH%02dM%02dS", "%dD%02dH%02dM%02dS"; negative seconds give "".
std::string TimeSpanText(long long seconds);
// The Chinese form: "%d秒", "%d分%02d秒", "%d时%02d分%02d秒", "%d天%02d时%02d分%02d秒".
std::string TimeSpanTextCn(long long seconds);

}  // namespace common
