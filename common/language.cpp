#include "common/language.h"

#include <strings.h>

namespace common {

bool ParseLangName(const std::string& name, Lang& out) {
    if (strcasecmp(name.c_str(), "cn") == 0) { out = Lang::Cn; return true; }
    if (strcasecmp(name.c_str(), "en") == 0) { out = Lang::En; return true; }
    return false;
}

}  // namespace common
