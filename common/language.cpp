/*
 * Maps "cn" and "en", in any case, to a language; any other name returns false and leaves out
 * unchanged.
 */
#include "common/language.h"

#include "common/strings.h"

namespace common {

bool ParseLangName(const std::string& name, Lang& out) {
    if (EqualsNoCase(name, "cn")) {
        out = Lang::Cn;
        return true;
    }
    if (EqualsNoCase(name, "en")) {
        out = Lang::En;
        return true;
    }
    return false;
}

}  // namespace common
